// A uniform grid over screen boxes, cells about a box's size, for the pair tests of
// label collision: a lookup gives, in increasing index order, every indexed box
// that may overlap a box with the grid's margin (boxesOverlap decides), so that a
// rule written as a loop over pairs keeps its order and its answer.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "MapEngine/Util/ScreenBounds.h"

namespace qel {

class ScreenRectGrid {
 public:
  // Sizes the grid for the boxes that may be inserted (eligible[i] set), empty;
  // lookups find boxes within `margin`. The boxes must outlive the grid's use.
  void build(const std::vector<ScreenBounds>& boxes, const std::vector<uint8_t>& eligible, float margin);
  // Adds eligible box i; boxes are inserted in increasing index order.
  void insert(uint32_t i);
  // Builds and inserts every eligible box.
  void buildAll(const std::vector<ScreenBounds>& boxes, const std::vector<uint8_t>& eligible, float margin);
  // Replaces `out` with the inserted boxes below `limit` that may overlap `box`, in
  // increasing order; every inserted box that overlaps it is among them.
  void find(const ScreenBounds& box, size_t limit, std::vector<uint32_t>& out);
  // Calls visit(i, box i) for the inserted boxes below `limit` that may overlap
  // `box`, as find gives them but in no set order and some more than once, until
  // visit returns false. For rules whose answer does not depend on the order.
  template <typename Visit>
  void visit(const ScreenBounds& box, size_t limit, Visit&& visit) const;
  // visit for the built box j, through the cells it was given by build (grown by
  // the margin, so a few more boxes may come).
  template <typename Visit>
  void lookAround(uint32_t j, size_t limit, Visit&& visit) const;
  // Asks the cache for the first cell of built box j, ahead of its lookAround.
  void prefetch(uint32_t j) const {
    if (j >= rangeKind_.size() || rangeKind_[j] != kInCells) return;
    const size_t c = static_cast<size_t>(ranges_[j].y0) * columns_ + ranges_[j].x0;
    __builtin_prefetch(cellItems_.data() + cellStart_[c]);
    __builtin_prefetch(cellBoxes_.data() + cellStart_[c]);
  }

 private:
  struct CellRange {
    int32_t x0, x1, y0, y1;
  };
  // The cells a box covers grown by `grow` plus a rounding allowance (covering the
  // rounding of boxesOverlap's float differences, half an ulp of the larger operand,
  // on either box); false when the box has a coordinate that is not finite.
  bool cellsOf(const ScreenBounds& box, double grow, CellRange& range) const {
    const double x0 = box.minX, x1 = box.maxX, y0 = box.minY, y1 = box.maxY;
    // Not a number when a coordinate is infinite or not a number, else 0.
    if (!((x0 - x0) + (x1 - x1) + (y0 - y0) + (y1 - y1) == 0.0)) return false;
    const double big = std::max(std::max(std::fabs(x0), std::fabs(x1)), std::max(std::fabs(y0), std::fabs(y1)));
    const double g = grow + (1e-6 * big + 1e-6);
    // A box inverted by less than the margin can still overlap: take its extent either way.
    range.x0 = column(std::min(x0, x1) - g);
    range.x1 = column(std::max(x0, x1) + g);
    range.y0 = row(std::min(y0, y1) - g);
    range.y1 = row(std::max(y0, y1) + g);
    return true;
  }
  // The cell of t cells from the origin among `count`: the first for t not above 0
  // (or not a number), the last from count - 1 on.
  static int32_t clampedCell(double t, int32_t count) {
    t = t > 0.0 ? t : 0.0;
    const double last = count - 1;
    return static_cast<int32_t>(t < last ? t : last);
  }
  int32_t column(double x) const { return clampedCell((x - originX_) * perCellX_, columns_); }
  int32_t row(double y) const { return clampedCell((y - originY_) * perCellY_, rows_); }
  enum RangeKind : uint8_t { kInCells, kWide, kNotFinite };
  template <typename Visit>
  void visitCells(const CellRange& r, size_t limit, Visit& visit) const;
  // Inverted by more than the margin on one axis: boxesOverlap is false against any
  // box (its differences are at most this box's own, float subtraction being monotone).
  static bool overlapsNothing(const ScreenBounds& b, float margin) {
    return b.maxX - b.minX < -margin || b.maxY - b.minY < -margin;
  }

  const std::vector<ScreenBounds>* boxes_ = nullptr;
  float margin_ = 0.0f;
  bool everything_ = false;  // a margin that is not finite: every box may overlap
  double originX_ = 0.0, originY_ = 0.0;
  double perCellX_ = 0.0, perCellY_ = 0.0;  // cells per unit of x and of y
  int32_t columns_ = 1, rows_ = 1;
  std::vector<uint8_t> skipped_;     // per box: overlaps nothing, never inserted
  std::vector<uint32_t> cellStart_;  // per cell, into cellItems_; one more at the end
  std::vector<uint32_t> cellFill_;   // per cell, the end of its inserted boxes
  std::vector<uint32_t> cellItems_;  // box indices, increasing within each cell
  std::vector<ScreenBounds> cellBoxes_;  // beside cellItems_, the boxes themselves
  std::vector<CellRange> ranges_;    // per box, its cells grown by the margin
  std::vector<uint8_t> rangeKind_;   // per box, a RangeKind
  std::vector<uint32_t> wide_;       // inserted boxes looked at by every lookup
  std::vector<uint32_t> all_;        // every inserted box, increasing
  std::vector<uint32_t> stamp_;      // per box, the last lookup that met it
  uint32_t lookup_ = 0;
  std::vector<float> scratch_[6];  // box sides and sizes, for the grid's shape
};

template <typename Visit>
void ScreenRectGrid::visitCells(const CellRange& r, size_t limit, Visit& visit) const {
  for (int32_t y = r.y0; y <= r.y1; ++y) {
    for (int32_t x = r.x0; x <= r.x1; ++x) {
      const size_t c = static_cast<size_t>(y) * columns_ + x;
      for (uint32_t k = cellStart_[c]; k < cellFill_[c]; ++k) {
        const uint32_t i = cellItems_[k];
        if (i >= limit) break;
        if (!visit(i, cellBoxes_[k])) return;
      }
    }
  }
  for (uint32_t i : wide_) {
    if (i >= limit || !visit(i, (*boxes_)[i])) return;
  }
}

template <typename Visit>
void ScreenRectGrid::visit(const ScreenBounds& box, size_t limit, Visit&& visit) const {
  CellRange r;
  if (everything_ || !cellsOf(box, 0.0, r)) {
    for (uint32_t i : all_) {
      if (i >= limit || !visit(i, (*boxes_)[i])) return;
    }
    return;
  }
  if (overlapsNothing(box, margin_)) return;
  visitCells(r, limit, visit);
}

template <typename Visit>
void ScreenRectGrid::lookAround(uint32_t j, size_t limit, Visit&& visit) const {
  if (everything_ || all_.empty() || rangeKind_[j] == kNotFinite) {
    for (uint32_t i : all_) {
      if (i >= limit || !visit(i, (*boxes_)[i])) return;
    }
    return;
  }
  if (overlapsNothing((*boxes_)[j], margin_)) return;
  visitCells(ranges_[j], limit, visit);
}

}  // namespace qel
