// Maps each view level 0..23 to the data level a layer shows there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace qel {

class TileZoom {
 public:
  // Ascending data levels; an empty list means every level 0..23.
  explicit TileZoom(std::vector<uint8_t> levels);

  uint8_t baseLevel() const { return entries_[0].dataLevel; }
  uint8_t lastLevel() const { return entries_[kViewLevels - 1].dataLevel; }
  // View levels must be 0..23.
  uint8_t dataLevel(uint8_t viewLevel) const { return entries_[viewLevel].dataLevel; }
  // The data level `step` places away from the one shown at the view level.
  std::pair<bool, uint8_t> lookup(uint8_t viewLevel, int8_t step) const;

  static constexpr int kViewLevels = 24;

 private:
  struct Entry {
    uint8_t dataLevel = 0;
    int64_t index = 0;
  };
  std::vector<uint8_t> levels_;
  Entry entries_[kViewLevels];
};

}  // namespace qel
