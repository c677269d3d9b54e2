// Per-camera cache of the world extent that the viewport shows at each view level,
// used to pick the level at which bounds fill a screen rectangle.
#pragma once

#include <cstdint>
#include <vector>

namespace qel {

class MapScale;

class FitLevelTable {
 public:
  void build(float fovy, int32_t width, int32_t height, const MapScale& table);

  // Level and sub-level at which bounds of bw x bh metres fill a w x h pixel
  // rectangle, and the world size of one pixel there; each output is optional.
  void pick(uint16_t w, uint16_t h, double bw, double bh, uint8_t* level, uint32_t* subLevel,
            float* pixelAcross, float* pixelDown) const;

  bool hasLevels() const { return count_ != 0; }
  uint8_t getMinLevel() const { return minLevel_; }
  uint8_t getMaxLevel() const { return maxLevel_; }
  uint8_t getCount() const { return count_; }
  const std::vector<uint32_t>& getExtentX() const { return extentX_; }
  const std::vector<uint32_t>& getExtentY() const { return extentY_; }
  uint16_t getScreenWidth() const { return screenWidth_; }
  uint16_t getScreenHeight() const { return screenHeight_; }

 private:
  uint8_t minLevel_ = 0;
  uint8_t maxLevel_ = 0;
  uint8_t count_ = 0;
  std::vector<uint32_t> extentX_;
  std::vector<uint32_t> extentY_;
  uint16_t screenWidth_ = 0;
  uint16_t screenHeight_ = 0;
};

}  // namespace qel
