/*
 * Files each box under the grid cells it reaches and answers a query by merging the lists of the
 * cells the query box reaches. Adding and querying clamp coordinates in the same way, so two boxes
 * that meet share at least one cell, even outside the view. reset must run before the first add or
 * query, because cells has no entries until then.
 */
#include "MapEngine/Marker/ScreenBoxGrid.h"

#include <algorithm>
#include <cmath>

namespace qel {

namespace {
constexpr float kMinCell = 16.0f;
constexpr float kMaxCell = 512.0f;
constexpr int32_t kMaxCellsPerSide = 256;

// Cells along a side of `extent` pixels; one for an extent that is not a positive number.
int32_t cellsAlong(float extent, float cell) {
  if (!(extent > 0.0f)) return 1;
  const float n = std::ceil(extent / cell);
  // The limit is tested as a float before the cast, so a huge or infinite extent gives 256 rather
  // than overflowing int32_t.
  return n >= static_cast<float>(kMaxCellsPerSide) ? kMaxCellsPerSide : std::max(1, static_cast<int32_t>(n));
}

// floor(v) clamped to [0, last], for any v but NaN.
int32_t clampedCell(float v, int32_t last) {
  if (!(v > 0.0f)) return 0;
  if (v >= static_cast<float>(last)) return last;
  return static_cast<int32_t>(v);
}
}  // namespace

void ScreenBoxGrid::reset(float width, float height, size_t expected) {
  boxes.clear();
  anywhere.clear();
  // A power of two near twice the spacing of the expected boxes spread evenly.
  const float area = (width > 0.0f ? width : 1.0f) * (height > 0.0f ? height : 1.0f);
  const float spread = std::sqrt(area / static_cast<float>(std::max<size_t>(expected, 1)));
  // For 100 boxes expected in 1080 x 1920, spread is 144, so the size doubles from 16 until it
  // passes 288 and stops at 512: 3 columns and 4 rows.
  cellSize = kMinCell;
  while (cellSize < spread * 2.0f && cellSize < kMaxCell) cellSize *= 2.0f;
  columns = cellsAlong(width, cellSize);
  rows = cellsAlong(height, cellSize);
  cells.resize(static_cast<size_t>(columns) * static_cast<size_t>(rows));
  for (auto& cell : cells) cell.clear();
}

int32_t ScreenBoxGrid::cellColumn(float x) const { return clampedCell(x / cellSize, columns - 1); }
int32_t ScreenBoxGrid::cellRow(float y) const { return clampedCell(y / cellSize, rows - 1); }

bool ScreenBoxGrid::cellRange(const ScreenBounds& box, CellRange& range) const {
  if (std::isnan(box.minX) || std::isnan(box.maxX) || std::isnan(box.minY) || std::isnan(box.maxY)) return false;
  range = {cellColumn(box.minX), cellColumn(box.maxX), cellRow(box.minY), cellRow(box.maxY)};
  return true;
}

void ScreenBoxGrid::add(const ScreenBounds& box) {
  const auto index = static_cast<uint32_t>(boxes.size());
  boxes.push_back(box);
  CellRange r{};
  if (!cellRange(box, r)) {
    anywhere.push_back(index);
    return;
  }
  for (int32_t y = r.y0; y <= r.y1; ++y) {
    for (int32_t x = r.x0; x <= r.x1; ++x) cells[static_cast<size_t>(y) * columns + x].push_back(index);
  }
}

void ScreenBoxGrid::gatherNear(const ScreenBounds& box) {
  // found is shared by all queries, so a visit callback must not start another query on the same
  // grid.
  found.clear();
  CellRange r{};
  if (!cellRange(box, r)) {
    for (uint32_t i = 0; i < boxes.size(); ++i) found.push_back(i);
    return;
  }
  found.insert(found.end(), anywhere.begin(), anywhere.end());
  // No index is in both anywhere and cells; anywhere simply counts as one more ascending list.
  size_t lists = anywhere.empty() ? 0 : 1;
  for (int32_t y = r.y0; y <= r.y1; ++y) {
    for (int32_t x = r.x0; x <= r.x1; ++x) {
      const std::vector<uint32_t>& cell = cells[static_cast<size_t>(y) * columns + x];
      if (cell.empty()) continue;
      found.insert(found.end(), cell.begin(), cell.end());
      ++lists;
    }
  }
  // One list is already ascending; several may share boxes that span cells.
  if (lists > 1) {
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
  }
}

}  // namespace qel
