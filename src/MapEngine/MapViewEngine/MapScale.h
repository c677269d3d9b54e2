// The level table: view levels with their camera scales and tile zooms.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <rapidjson/document.h>

namespace qel {

class SettingConfiguration;

// A view level: the level byte and thousandths of a level towards the next one.
struct ViewLevel {
  uint8_t level = 0;
  uint32_t subLevel = 0;

  uint32_t levelCode() const { return uint32_t(level) * 1000u + subLevel; }
  bool operator==(const ViewLevel& o) const { return level == o.level && subLevel == o.subLevel; }
};

class MapScale {
 public:
  struct LevelEntry {
    uint8_t view = 0;
    uint8_t zoom = 0;
    double scale = 0.0;
  };

  // Tile zooms index tables of 24 tile sizes; view levels index per-level tables of 25.
  static constexpr uint32_t kMaxZoom = 23;
  static constexpr uint32_t kMaxViewLevel = 24;

  // Reads the level table document; an empty handle when it breaks a rule.
  static std::shared_ptr<MapScale> parse(const rapidjson::Value& root);
  // The table of the setting "MAP_LEVEL_CONFIG"; empty when the setting is missing
  // or does not parse.
  static std::shared_ptr<MapScale> fromSettings(const SettingConfiguration& settings);

  uint8_t getMinLevel() const { return minLevel_; }
  uint8_t getMaxLevel() const { return maxLevel_; }
  float getRasterOffset() const { return rasterOffset_; }
  const std::vector<LevelEntry>& getLevels() const { return levels_; }
  // The entry of a view level clamped to [minLevel, maxLevel].
  const LevelEntry& entryFor(uint8_t level) const;

  // Camera scale of a view level; at or above maxLevel the sub-level is reset to 0.
  uint32_t scaleForLevel(ViewLevel& v) const;
  ViewLevel levelForScale(uint32_t scale) const;
  int rasterLevel(const ViewLevel& v) const;

 private:
  MapScale() = default;

  uint8_t minLevel_ = 0;
  uint8_t maxLevel_ = 0;
  std::vector<LevelEntry> levels_;
  float rasterOffset_ = 0.0f;
};

}  // namespace qel
