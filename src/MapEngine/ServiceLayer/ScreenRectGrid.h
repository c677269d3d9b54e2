// A uniform grid over screen boxes, cells about a box's size, for the pair tests of
// label collision: a lookup gives every inserted box that may overlap a box with the
// grid's margin (boxesOverlap decides), so that a rule written as a loop over pairs
// keeps its answer. The inserted boxes are copied side by side in insertion order
// and each cell lists a few of them in place, so that what the lookups read stays
// small next to the boxes that could be inserted.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
  // visit for the built box j, through the cells found for it by build (grown by
  // the margin, so a few more boxes may come).
  template <typename Visit>
  void lookAround(uint32_t j, size_t limit, Visit&& visit) const;
  // Asks the cache for the cells of built box j, ahead of its lookAround.
  void prefetch(uint32_t j) const {
    if (j >= ranges_.size() || !finite_[j]) return;
    const size_t c = static_cast<size_t>(ranges_[j].y0) * columns_ + ranges_[j].x0;
    __builtin_prefetch(&cells_[c]);
    if (c + columns_ < cells_.size()) __builtin_prefetch(&cells_[c + columns_]);
  }

 private:
  struct CellRange {
    int32_t x0, x1, y0, y1;
  };
  static_assert(sizeof(CellRange) == 4 * sizeof(int32_t), "cellsOf stores a range as four packed integers");
  // A lookAround over more cells than this looks at every inserted box instead.
  static constexpr int64_t kMaxLookupCells = 256;
  // Where the cells lie.
  struct Shape {
    double originX = 0.0, originY = 0.0;
    double perCellX = 0.0, perCellY = 0.0;  // cells per unit of x and of y
    int32_t columns = 1, rows = 1;
    // The origin, cells per unit and last cell as floats, in the lanes of a box's
    // low and high sides: x, y, x, y.
    float laneOrigin[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float lanePerCell[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float laneLast[4] = {0.0f, 0.0f, 0.0f, 0.0f};

    // Fills the lanes from the fields above.
    void setLanes() {
      const float ox = static_cast<float>(originX), oy = static_cast<float>(originY);
      const float px = static_cast<float>(perCellX), py = static_cast<float>(perCellY);
      const float cx = static_cast<float>(columns - 1), cy = static_cast<float>(rows - 1);
      const float origin[4] = {ox, oy, ox, oy}, perCell[4] = {px, py, px, py}, last[4] = {cx, cy, cx, cy};
      std::copy(origin, origin + 4, laneOrigin);
      std::copy(perCell, perCell + 4, lanePerCell);
      std::copy(last, last + 4, laneLast);
    }

    // The cells a box covers grown by `grow` plus a rounding allowance (covering the
    // rounding of boxesOverlap's float differences, half an ulp of the larger
    // operand, on either box, and of the sides grown here); false when the box has
    // a coordinate that is not finite, and then the range means nothing. Each step
    // is monotone in the side it starts from, so two boxes that boxesOverlap finds
    // overlapping share a cell.
    bool cellsOf(const ScreenBounds& box, double grow, CellRange& range) const {
#if defined(__SSE2__)
      // The four sides in the lanes x0, y0, x1, y1, taken in one pass: a box inverted
      // by less than the margin can still overlap, so its extent is taken either way.
      const float x0 = box.minX, x1 = box.maxX, y0 = box.minY, y1 = box.maxY;
      // Not a number when a coordinate is infinite or not a number, else 0.
      const bool finite = (x0 - x0) + (x1 - x1) + (y0 - y0) + (y1 - y1) == 0.0f;
      const __m128 sides = _mm_set_ps(y1, x1, y0, x0);
      const __m128 swapped = _mm_shuffle_ps(sides, sides, _MM_SHUFFLE(1, 0, 3, 2));
      const __m128 extent =
          _mm_shuffle_ps(_mm_min_ps(sides, swapped), _mm_max_ps(sides, swapped), _MM_SHUFFLE(3, 2, 1, 0));
      __m128 big = _mm_andnot_ps(_mm_set1_ps(-0.0f), sides);
      big = _mm_max_ps(big, _mm_shuffle_ps(big, big, _MM_SHUFFLE(1, 0, 3, 2)));
      big = _mm_max_ps(big, _mm_shuffle_ps(big, big, _MM_SHUFFLE(2, 3, 0, 1)));
      const __m128 g = _mm_add_ps(_mm_set1_ps(static_cast<float>(grow)),
                                  _mm_add_ps(_mm_mul_ps(_mm_set1_ps(1e-6f), big), _mm_set1_ps(1e-6f)));
      const __m128 grown = _mm_add_ps(extent, _mm_xor_ps(g, _mm_set_ps(0.0f, 0.0f, -0.0f, -0.0f)));
      __m128 t = _mm_mul_ps(_mm_sub_ps(grown, _mm_loadu_ps(laneOrigin)), _mm_loadu_ps(lanePerCell));
      // Not a number (an infinite coordinate) comes out as the first cell.
      t = _mm_min_ps(_mm_max_ps(t, _mm_setzero_ps()), _mm_loadu_ps(laneLast));
      const __m128i cells = _mm_cvttps_epi32(t);  // x0, y0, x1, y1
      _mm_storeu_si128(reinterpret_cast<__m128i*>(&range), _mm_shuffle_epi32(cells, _MM_SHUFFLE(3, 1, 2, 0)));
#else
      const double x0 = box.minX, x1 = box.maxX, y0 = box.minY, y1 = box.maxY;
      const bool finite = (x0 - x0) + (x1 - x1) + (y0 - y0) + (y1 - y1) == 0.0;
      const double big = maxOf(maxOf(std::fabs(x0), std::fabs(x1)), maxOf(std::fabs(y0), std::fabs(y1)));
      const double g = grow + (1e-6 * big + 1e-6);
      range.x0 = column(minOf(x0, x1) - g);
      range.x1 = column(maxOf(x0, x1) + g);
      range.y0 = row(minOf(y0, y1) - g);
      range.y1 = row(maxOf(y0, y1) + g);
#endif
      return finite;
    }
    // The double form of cellsOf's steps, for targets without SSE2. std::min and
    // std::max give the first operand when the other is not a number.
    static double minOf(double a, double b) { return std::min(a, b); }
    static double maxOf(double a, double b) { return std::max(a, b); }
    // The cell of t cells from the origin among `count`: the first for t not above 0
    // (or not a number), the last from count - 1 on.
    static int32_t clampedCell(double t, int32_t count) {
      return static_cast<int32_t>(minOf(count - 1, maxOf(0.0, t)));
    }
    int32_t column(double x) const { return clampedCell((x - originX) * perCellX, columns); }
    int32_t row(double y) const { return clampedCell((y - originY) * perCellY, rows); }
  };
  bool cellsOf(const ScreenBounds& box, double grow, CellRange& range) const {
    return shape_.cellsOf(box, grow, range);
  }
  template <typename Visit>
  bool visitList(const std::vector<uint32_t>& list, size_t limit, Visit& visit) const {
    for (uint32_t i : list) {
      if (i >= limit || !visit(i, (*boxes_)[i])) return false;
    }
    return true;
  }
  // Inverted by more than the margin on one axis: boxesOverlap is false against any
  // box (its differences are at most this box's own, float subtraction being monotone).
  static bool overlapsNothing(const ScreenBounds& b, float margin) {
    return b.maxX - b.minX < -margin || b.maxY - b.minY < -margin;
  }

  // An inserted box and its index.
  struct Placed {
    ScreenBounds box;
    uint32_t item;
  };
  // A cell: how many boxes it lists, the first kInCell of them (places in placed_),
  // and the chunk with the next ones.
  static constexpr uint32_t kInCell = 2;
  static constexpr uint32_t kInChunk = 3;
  static constexpr uint32_t kNoChunk = 0xffffffffu;
  struct Cell {
    uint32_t count;
    uint32_t first[kInCell];
    uint32_t more;
  };
  struct Chunk {
    uint32_t entries[kInChunk];
    uint32_t next;
  };
  void addToCell(Cell& cell, uint32_t place);
  template <typename Visit>
  bool visitCell(const Cell& cell, size_t limit, Visit& visit) const;
  template <typename Visit>
  bool visitCells(const CellRange& r, size_t limit, Visit& visit) const;

  const std::vector<ScreenBounds>* boxes_ = nullptr;
  float margin_ = 0.0f;
  bool everything_ = false;  // a margin that is not finite: every box may overlap
  Shape shape_;
  int32_t columns_ = 1;            // shape_.columns, for the lookups
  std::vector<uint8_t> skipped_;   // per box: not eligible or overlaps nothing, never inserted
  std::vector<CellRange> ranges_;  // per box, its cells grown by the margin
  std::vector<uint8_t> finite_;    // per box, whether its coordinates are finite
  std::vector<Cell> cells_;
  std::vector<Chunk> chunks_;
  std::vector<uint32_t> lastChunk_;  // per cell with chunks, the one being filled
  std::vector<Placed> placed_;       // the inserted boxes kept in cells, in insertion order
  std::vector<uint32_t> wide_;       // inserted boxes looked at by every lookup
  std::vector<uint32_t> all_;        // every inserted box, increasing
  std::vector<uint32_t> stamp_;      // per box, the last lookup that met it
  uint32_t lookup_ = 0;
  std::vector<float> scratch_[6];  // box sides and sizes, for the grid's shape
};

template <typename Visit>
bool ScreenRectGrid::visitCell(const Cell& cell, size_t limit, Visit& visit) const {
  // The entries of a cell are in increasing order, first the ones in place.
  const uint32_t count = cell.count;
  const uint32_t inPlace = count < kInCell ? count : kInCell;
  for (uint32_t k = 0; k < inPlace; ++k) {
    const Placed& p = placed_[cell.first[k]];
    if (p.item >= limit) return true;
    if (!visit(p.item, p.box)) return false;
  }
  for (uint32_t c = cell.more, left = count - inPlace; left > 0; c = chunks_[c].next) {
    const Chunk& chunk = chunks_[c];
    const uint32_t here = left < kInChunk ? left : kInChunk;
    for (uint32_t k = 0; k < here; ++k) {
      const Placed& p = placed_[chunk.entries[k]];
      if (p.item >= limit) return true;
      if (!visit(p.item, p.box)) return false;
    }
    left -= here;
  }
  return true;
}

template <typename Visit>
bool ScreenRectGrid::visitCells(const CellRange& r, size_t limit, Visit& visit) const {
  for (int32_t y = r.y0; y <= r.y1; ++y) {
    for (int32_t x = r.x0; x <= r.x1; ++x) {
      const Cell& cell = cells_[static_cast<size_t>(y) * columns_ + x];
      if (cell.count != 0 && !visitCell(cell, limit, visit)) return false;
    }
  }
  return visitList(wide_, limit, visit);
}

template <typename Visit>
void ScreenRectGrid::visit(const ScreenBounds& box, size_t limit, Visit&& visit) const {
  if (all_.empty()) return;
  CellRange r;
  if (everything_ || !cellsOf(box, 0.0, r)) {
    visitList(all_, limit, visit);
    return;
  }
  if (overlapsNothing(box, margin_)) return;
  visitCells(r, limit, visit);
}

template <typename Visit>
void ScreenRectGrid::lookAround(uint32_t j, size_t limit, Visit&& visit) const {
  if (all_.empty()) return;
  if (everything_ || !finite_[j]) {
    visitList(all_, limit, visit);
    return;
  }
  if (overlapsNothing((*boxes_)[j], margin_)) return;
  const CellRange& r = ranges_[j];
  if (static_cast<int64_t>(r.x1 - r.x0 + 1) * (r.y1 - r.y0 + 1) > kMaxLookupCells) {
    visitList(all_, limit, visit);
    return;
  }
  visitCells(r, limit, visit);
}

}  // namespace qel
