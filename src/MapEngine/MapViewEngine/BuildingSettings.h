// Building display options of a view.
#pragma once

#include <cstdint>

namespace qel {

// Holds a view's building options as plain values without locking. The filter mode is the one
// setter input that is range-checked; the height and the show type are stored as given.
class BuildingSettings {
 public:
  BuildingSettings() = default;

  // Which buildings are shown; refuses modes outside 0..2 and keeps the stored one.
  bool setFilterMode(int32_t mode);
  void setHeight(float height) { height_ = height; }
  // The on/off setters look at the lowest bit alone: 1 and 3 switch on, 0 and 2 switch off.
  void setShowOutline2D(int32_t on) { showOutline2D_ = (on & 1) != 0; }
  void setShowOutline3D(int32_t on) { showOutline3D_ = (on & 1) != 0; }
  void setTileFlag(int32_t on) { tileFlag_ = (on & 1) != 0; }
  void setEnablePattern(int32_t on) { enablePattern_ = (on & 1) != 0; }
  void setShowType(int32_t type) { showType_ = type; }
  void setShow2DOnly(int32_t on) { show2DOnly_ = (on & 1) != 0; }

  int32_t getFilterMode() const { return filterMode_; }
  float getHeight() const { return height_; }
  bool getShowOutline2D() const { return showOutline2D_; }
  bool getShowOutline3D() const { return showOutline3D_; }
  bool getTileFlag() const { return tileFlag_; }
  bool getEnablePattern() const { return enablePattern_; }
  int32_t getShowType() const { return showType_; }
  bool getShow2DOnly() const { return show2DOnly_; }

  bool equals(const BuildingSettings& o) const;

 private:
  // Equals kBuildingFilterFlatWhenDense.
  int32_t filterMode_ = 2;
  float height_ = 1.0f;
  bool showOutline2D_ = true;
  bool showOutline3D_ = true;
  bool tileFlag_ = true;
  bool enablePattern_ = false;
  // Bits 0x1 and 0x2 of BuildingShowType together: flat and extruded buildings are both shown.
  int32_t showType_ = 3;
  bool show2DOnly_ = false;
};

}  // namespace qel
