/*
 * Precomputes each view level's data level and its index in the level list, from which lookup
 * steps to neighbours.
 */
#include "MapEngine/Tile/TileZoom.h"

namespace qel {

TileZoom::TileZoom(std::vector<uint8_t> levels) : levels_(std::move(levels)) {
  if (levels_.empty()) {
    for (int v = 0; v < kViewLevels; ++v) {
      levels_.push_back(uint8_t(v));
      entries_[v] = Entry{uint8_t(v), v};
    }
    return;
  }
  for (int v = 0; v < kViewLevels; ++v) {
    Entry e{levels_[0], 0};
    // The last level not above v wins: of {2, 5, 9}, view level 7 gets 5 and 0 falls back to 2.
    for (size_t i = 0; i < levels_.size(); ++i)
      if (levels_[i] <= v) e = Entry{levels_[i], int64_t(i)};
    entries_[v] = e;
  }
}

std::pair<bool, uint8_t> TileZoom::lookup(uint8_t viewLevel, int8_t step) const {
  if (viewLevel >= kViewLevels) return {false, 0};
  const int64_t i = entries_[viewLevel].index + step;
  if (i < 0 || i >= int64_t(levels_.size())) return {false, 0};
  return {true, levels_[size_t(i)]};
}

}  // namespace qel
