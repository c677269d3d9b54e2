// Screen boxes kept in the order they were added and filed in a uniform grid,
// so that an overlap query looks only at the boxes near it yet meets them in
// the order they were added, as a test against every box in turn would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "MapEngine/Util/ScreenBounds.h"

namespace qel {

class ScreenBoxGrid {
 public:
  // Empties the grid for a view of width x height pixels that will receive
  // about `expected` boxes; boxes beyond the view go to its border cells.
  void reset(float width, float height, size_t expected);
  void add(const ScreenBounds& box);
  size_t size() const { return boxes.size(); }
  const ScreenBounds& operator[](size_t i) const { return boxes[i]; }

  // Calls visit(index, box) for every added box whose ranges may meet the closed
  // ranges of `box` (touching included), in the order they were added, until
  // visit returns false. Boxes farther away are skipped; any other may be
  // visited, so visit applies its own exact test.
  template <typename Visit>
  void forEachNear(const ScreenBounds& box, Visit visit) {
    gatherNear(box);
    for (uint32_t i : found) {
      if (!visit(i, boxes[i])) return;
    }
  }

 private:
  struct CellRange {
    int32_t x0, x1, y0, y1;
  };
  // False for a box with a NaN edge: it may meet anything.
  bool cellRange(const ScreenBounds& box, CellRange& range) const;
  int32_t cellColumn(float x) const;
  int32_t cellRow(float y) const;
  // Fills `found` with the indices near box, ascending and without repeats.
  void gatherNear(const ScreenBounds& box);

  std::vector<ScreenBounds> boxes;
  // The indices of the boxes that reach each cell, ascending; row-major.
  std::vector<std::vector<uint32_t>> cells;
  // Boxes with a NaN edge, visited by every query.
  std::vector<uint32_t> anywhere;
  std::vector<uint32_t> found;
  int32_t columns = 1;
  int32_t rows = 1;
  float cellSize = 64.0f;
};

}  // namespace qel
