// The display settings of one view, written by API threads under the view's
// settings mutex. Each change sets a bit of the dirty word and is told to the
// observer; the frame applies the dirty settings to the render state.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

#include "MapEngine/MapViewEngine/BuildingSettings.h"
#include "MapEngine/MapViewEngine/MapValidArea.h"
#include "MapEngine/MapViewEngine/MapViewSettingsObserver.h"
#include "MapEngine/MapViewEngine/ViewSettingFields.h"
#include "qel/CameraConfig.h"
#include "qel/SkyBoxConfig.h"

namespace qel {

class ViewRenderState;

class MapViewSettings {
 public:
  enum DirtyBit : uint64_t {
    kDirtyDpi = 0x1,
    kDirtyFovy = 0x2,
    kDirtyPOIScale = 0x4,
    kDirtyShowRoadOnly = 0x8,
    kDirtySubway = 0x10,
    kDirtyBuilding = 0x20,
    kDirtyCameraConfig = 0x40,
    kDirtySkyBox = 0x80,
    kDirtyShowPOI = 0x100,
    kDirtyShowPOIBBox = 0x200,
    kDirtyOilType = 0x400,
    kDirtyPOIOcclusion = 0x800,
    kDirtyTileDBMode = 0x1000,
    kDirtyDebugGui = 0x2000,
    kDirtyLandmark = 0x4000,
    kDirtyRailroads = 0x8000,
    kDirtyRoadOutline = 0x10000,
    kDirtyRoadName = 0x20000,
    kDirtyRoadNetworkLine = 0x40000,
    kDirtyProperties = 0x80000,
    kDirtyRoadCategory = 0x100000,
    kDirtyLinkSets = 0x200000,
    kDirtyRoadNameOnRoute = 0x800000,
    kDirtyCollisionMargin = 0x1000000,
    kDirtyValidArea = 0x2000000,
    kDirtyShowValidArea = 0x4000000,
    kDirtySpare = 0x8000000,
  };

  explicit MapViewSettings(std::recursive_mutex* settingsMutex);
  MapViewSettings(const MapViewSettings&) = delete;
  MapViewSettings& operator=(const MapViewSettings&) = delete;

  // Null installs the built-in observer that does nothing. Not locked.
  void setObserver(MapViewSettingsObserver* observer);

  void setDensityDpi(uint32_t v);
  uint32_t getDensityDpi() const;
  void setFovy(float v);
  float getFovy() const;
  void setPOICollisionMargin(float v);
  float getPOICollisionMargin() const;
  void setPOICaptionScale(float v);
  float getPOICaptionScale() const;
  void setPOIIconScale(float v);
  float getPOIIconScale() const;
  void setShowRoadOnly(bool v);
  bool getShowRoadOnly() const;
  void setRenderSubwayLines(bool v);
  bool getRenderSubwayLines() const;
  void setRenderRailroads(bool v);
  bool getRenderRailroads() const;
  void setShowPOI(bool v);
  bool getShowPOI() const;
  void setShowPOIBBox(bool v);
  bool getShowPOIBBox() const;
  void setShowLandmark(bool v);
  bool getShowLandmark() const;
  void setShowDebugGui(bool v);
  bool getShowDebugGui() const;
  void setShowRoadName(bool v);
  bool getShowRoadName() const;
  void setShowRoadNetworkLine(bool v);
  bool getShowRoadNetworkLine() const;
  void setShowRoadOutline(bool v);
  bool getShowRoadOutline() const;
  void setShowMapValidArea(bool v);
  bool getShowMapValidArea() const;
  void setMapValidArea(const MapValidArea& v);
  MapValidArea getValidAreaRect() const;
  void setSpareFlag(bool v);
  bool getSpareFlag() const;
  void setBuildingSettings(const BuildingSettings& v);
  BuildingSettings getBuildingSettings() const;
  // Copy, change and write-back of the building record as one step under the
  // settings mutex, so that building setters on several threads all take
  // effect. Nothing is stored when edit returns false.
  template <typename F>
  bool editBuildingSettings(F&& edit) {
    Lock lock(*mutex);
    BuildingSettings copy = buildingSettings;
    if (!edit(copy)) return false;
    setBuildingSettings(copy);
    return true;
  }
  void setCameraConfig(const CameraConfig& v);
  CameraConfig getCameraConfig() const;
  void setSkyBoxConfig(const SkyBoxConfig& v);
  SkyBoxConfig getSkyBoxConfig() const;
  void setUserOilType(int32_t v);
  int32_t getUserOilType() const;
  void setPOIOcclusion(bool v);
  bool getPOIOcclusion() const;
  void setShowRoadNameOnRoute(bool v);
  bool getShowRoadNameOnRoute() const;
  void setTileDBMode(int32_t v);
  int32_t getTileDBMode() const;

  // Indices 0..31; larger ones (a negative int taken as unsigned) change nothing.
  void setShowRoadCategory(uint32_t index, bool show);
  bool getShowRoadCategory(uint32_t index) const;
  void setShowLinkCategory(uint32_t index, bool show);
  bool getShowLinkCategory(uint32_t index) const;
  void setShowLinkFacility(uint32_t index, bool show);
  bool getShowLinkFacility(uint32_t index) const;

  // A null key is ignored; a null value stores the empty string.
  void setProperty(const char* key, const char* value);
  std::string getProperty(const std::string& key) const;

  uint64_t getDirty() const;
  // Pushes the dirty settings (all of them with all) into the render state in the
  // fixed order; false when nothing was dirty. The caller holds the settings mutex.
  bool applyTo(ViewRenderState& renderState, bool all);

 private:
  using Lock = std::lock_guard<std::recursive_mutex>;
  void setBit(uint64_t& set, uint64_t dirtyBit, uint32_t index, bool show);

  std::recursive_mutex* mutex;
  uint32_t densityDpi = 326;
  QEL_VIEW_SETTING_FIELDS(QEL_VIEW_SETTING_MEMBER)
  MapValidArea mapValidArea{13691844.0, 3838361.0, 1230020.0, 1537913.0};
  uint64_t dirty = 0;
  MapViewSettingsObserver builtInObserver;
  MapViewSettingsObserver* observer;
};

}  // namespace qel
