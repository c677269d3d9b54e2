#include "MapEngine/ServiceLayer/ScreenRectGrid.h"

#include <algorithm>
#include <cmath>

namespace qel {

namespace {

// A box that spans more cells than this is looked at by every lookup instead.
constexpr int64_t kMaxCellsPerBox = 64;
// Grid sides are kept within this many cells.
constexpr int32_t kMaxSide = 1024;
// About this many boxes are looked at to choose the cell size and the extent.
constexpr size_t kShapeSample = 256;

bool isFinite(const ScreenBounds& b) {
  return std::isfinite(b.minX) && std::isfinite(b.maxX) && std::isfinite(b.minY) && std::isfinite(b.maxY);
}

}  // namespace

void ScreenRectGrid::build(const std::vector<ScreenBounds>& boxes, const std::vector<uint8_t>& eligible, float margin) {
  boxes_ = &boxes;
  margin_ = margin;
  everything_ = !std::isfinite(margin);
  all_.clear();
  wide_.clear();
  rangeKind_.clear();  // filled below unless no box can be inserted
  stamp_.assign(boxes.size(), 0);
  skipped_.assign(boxes.size(), 1);
  lookup_ = 0;
  columns_ = rows_ = 1;
  originX_ = originY_ = 0.0;
  perCellX_ = perCellY_ = 0.0;
  cellStart_.assign(2, 0);
  cellFill_.assign(1, 0);
  size_t count = 0;
  for (size_t i = 0; i < boxes.size() && i < eligible.size(); ++i) {
    if (!eligible[i] || (!everything_ && overlapsNothing(boxes[i], margin))) continue;
    skipped_[i] = 0;
    ++count;
  }
  if (everything_ || count == 0) return;

  // Cells about the size of a middling box with its margin, over the extent of all
  // but the outermost hundredth of the boxes on each side (boxes beyond it fall in
  // the edge cells, so that a few far-off boxes do not make every cell huge).
  std::vector<float>& widths = scratch_[4];
  std::vector<float>& heights = scratch_[5];
  std::vector<float>& lowX = scratch_[0];
  std::vector<float>& highX = scratch_[1];
  std::vector<float>& lowY = scratch_[2];
  std::vector<float>& highY = scratch_[3];
  for (std::vector<float>& v : scratch_) v.clear();
  // The shape needs no more than a sample of a few thousand boxes.
  const size_t stride = std::max<size_t>(1, count / kShapeSample);
  size_t seen = 0;
  for (size_t i = 0; i < boxes.size(); ++i) {
    const ScreenBounds& b = boxes[i];
    if (skipped_[i] || !isFinite(b)) continue;
    if (seen++ % stride != 0) continue;
    lowX.push_back(std::min(b.minX, b.maxX));
    highX.push_back(std::max(b.minX, b.maxX));
    lowY.push_back(std::min(b.minY, b.maxY));
    highY.push_back(std::max(b.minY, b.maxY));
    widths.push_back(std::fabs(b.maxX - b.minX));
    heights.push_back(std::fabs(b.maxY - b.minY));
  }
  const size_t finite = lowX.size();
  double minX = 0.0, maxX = 0.0, minY = 0.0, maxY = 0.0, boxW = 0.0, boxH = 0.0;
  if (finite > 0) {
    const size_t outer = finite / 100;
    auto nth = [&](std::vector<float>& v, size_t k) {
      std::nth_element(v.begin(), v.begin() + k, v.end());
      return double(v[k]);
    };
    minX = nth(lowX, outer);
    maxX = std::max(minX, nth(highX, finite - 1 - outer));
    minY = nth(lowY, outer);
    maxY = std::max(minY, nth(highY, finite - 1 - outer));
    boxW = nth(widths, finite / 2);
    boxH = nth(heights, finite / 2);
  }
  if (finite > 0) {
    const double cellW = std::max(boxW + margin, 1.0);
    const double cellH = std::max(boxH + margin, 1.0);
    const double width = maxX - minX, height = maxY - minY;
    int64_t columns = std::clamp<int64_t>(static_cast<int64_t>(std::ceil(width / cellW)), 1, kMaxSide);
    int64_t rows = std::clamp<int64_t>(static_cast<int64_t>(std::ceil(height / cellH)), 1, kMaxSide);
    // No more cells than a few per box.
    const int64_t maxCells = 4 * static_cast<int64_t>(finite) + 16;
    while (columns * rows > maxCells) {
      if (columns >= rows) {
        columns = (columns + 1) / 2;
      } else {
        rows = (rows + 1) / 2;
      }
    }
    columns_ = static_cast<int32_t>(columns);
    rows_ = static_cast<int32_t>(rows);
    originX_ = minX;
    originY_ = minY;
    perCellX_ = width > 0.0 ? columns_ / width : 0.0;
    perCellY_ = height > 0.0 ? rows_ / height : 0.0;
  }

  // Room in each cell for every box that may be inserted into it; cellFill_ tracks
  // the inserted ones, which arrive in increasing order.
  const size_t cells = static_cast<size_t>(columns_) * rows_;
  cellStart_.assign(cells + 1, 0);
  // Every box's cells grown by the margin, once: inserting a box and looking up
  // with an indexed box (lookAround) use them.
  ranges_.resize(boxes.size());
  rangeKind_.resize(boxes.size());
  uint32_t* counts = cellStart_.data() + 1;  // locals, so that the counts do not alias the ranges
  const size_t perRow = static_cast<size_t>(columns_);
  for (size_t i = 0; i < boxes.size(); ++i) {
    CellRange r;
    if (!cellsOf(boxes[i], margin_, r)) {
      rangeKind_[i] = kNotFinite;
      continue;
    }
    ranges_[i] = r;
    const bool wide = static_cast<int64_t>(r.x1 - r.x0 + 1) * (r.y1 - r.y0 + 1) > kMaxCellsPerBox;
    rangeKind_[i] = wide ? kWide : kInCells;
    if (skipped_[i] || wide) continue;
    const int32_t across = r.x1 - r.x0, down = r.y1 - r.y0;
    uint32_t* row = counts + static_cast<size_t>(r.y0) * perRow + r.x0;
    if (across <= 1 && down <= 1) {
      // Most boxes are within 2 x 2 cells: count them without branches (a second
      // column or row that is not there adds 0 to the first).
      const size_t right = static_cast<size_t>(across), below = down == 1 ? perRow : 0;
      row[0] += 1;
      row[right] += static_cast<uint32_t>(across);
      row[below] += static_cast<uint32_t>(down);
      row[below + right] += static_cast<uint32_t>(across & down);
      continue;
    }
    for (int32_t y = 0; y <= down; ++y, row += perRow) {
      for (int32_t x = 0; x <= across; ++x) ++row[x];
    }
  }
  for (size_t c = 0; c < cells; ++c) cellStart_[c + 1] += cellStart_[c];
  // Only grown: the entries of a cell are written before they are read.
  if (cellItems_.size() < cellStart_[cells]) {
    cellItems_.resize(cellStart_[cells]);
    cellBoxes_.resize(cellStart_[cells]);
  }
  cellFill_.assign(cellStart_.begin(), cellStart_.end() - 1);
}

void ScreenRectGrid::insert(uint32_t i) {
  if (!boxes_ || i >= skipped_.size() || skipped_[i]) return;
  all_.push_back(i);
  if (everything_) return;
  if (rangeKind_[i] != kInCells) {
    wide_.push_back(i);
    return;
  }
  const CellRange& r = ranges_[i];
  for (int32_t y = r.y0; y <= r.y1; ++y) {
    for (int32_t x = r.x0; x <= r.x1; ++x) {
      const size_t c = static_cast<size_t>(y) * columns_ + x;
      cellBoxes_[cellFill_[c]] = (*boxes_)[i];
      cellItems_[cellFill_[c]++] = i;
    }
  }
}

void ScreenRectGrid::buildAll(const std::vector<ScreenBounds>& boxes, const std::vector<uint8_t>& eligible,
                              float margin) {
  build(boxes, eligible, margin);
  for (size_t i = 0; i < boxes.size(); ++i) insert(static_cast<uint32_t>(i));
}

void ScreenRectGrid::find(const ScreenBounds& box, size_t limit, std::vector<uint32_t>& out) {
  out.clear();
  CellRange r;
  if (everything_ || !cellsOf(box, 0.0, r)) {
    for (uint32_t i : all_) {
      if (i >= limit) break;
      out.push_back(i);
    }
    return;
  }
  if (overlapsNothing(box, margin_)) return;
  if (++lookup_ == 0) {
    std::fill(stamp_.begin(), stamp_.end(), 0);
    lookup_ = 1;
  }
  size_t sources = 0;
  for (int32_t y = r.y0; y <= r.y1; ++y) {
    for (int32_t x = r.x0; x <= r.x1; ++x) {
      const size_t c = static_cast<size_t>(y) * columns_ + x;
      const size_t before = out.size();
      for (uint32_t k = cellStart_[c]; k < cellFill_[c]; ++k) {
        const uint32_t i = cellItems_[k];
        if (i >= limit) break;
        if (stamp_[i] == lookup_) continue;
        stamp_[i] = lookup_;
        out.push_back(i);
      }
      if (out.size() > before) ++sources;
    }
  }
  const size_t before = out.size();
  for (uint32_t i : wide_) {
    if (i >= limit) break;
    out.push_back(i);
  }
  if (out.size() > before) ++sources;
  if (sources > 1) std::sort(out.begin(), out.end());
}

}  // namespace qel
