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
constexpr size_t kShapeSample = 128;

// Without branches: a difference is not a number for an infinite or not-a-number
// coordinate and 0 for any other.
bool isFinite(const ScreenBounds& b) {
  return (b.minX - b.minX) + (b.maxX - b.maxX) + (b.minY - b.minY) + (b.maxY - b.maxY) == 0.0f;
}

}  // namespace

void ScreenRectGrid::build(const std::vector<ScreenBounds>& boxes, const std::vector<uint8_t>& eligible, float margin) {
  boxes_ = &boxes;
  margin_ = margin;
  everything_ = !std::isfinite(margin);
  all_.clear();
  wide_.clear();
  placed_.clear();
  chunks_.clear();
  skipped_.resize(boxes.size());
  std::fill(skipped_.begin() + static_cast<std::ptrdiff_t>(std::min(boxes.size(), eligible.size())), skipped_.end(), 1);
  shape_ = Shape();
  columns_ = 1;
  cells_.clear();
  // Which boxes may be inserted, without branches: most are.
  const size_t n = boxes.size(), listed = std::min(n, eligible.size());
  const ScreenBounds* all = boxes.data();
  const uint8_t* in = eligible.data();
  uint8_t* skipped = skipped_.data();
  size_t count = 0;
  const float reach = -margin;
  for (size_t i = 0; i < listed; ++i) {
    const ScreenBounds& b = all[i];
    const bool nothing = (!everything_) & ((b.maxX - b.minX < reach) | (b.maxY - b.minY < reach));
    const uint8_t skip = (in[i] == 0) | nothing;
    skipped[i] = skip;
    count += skip ^ 1u;
  }
  if (everything_ || count == 0) {
    ranges_.clear();
    finite_.clear();
    return;
  }

  // Cells about the size of a middling box with its margin, over the extent of all
  // but the outermost hundredth of the boxes on each side (boxes beyond it fall in
  // the edge cells, so that a few far-off boxes do not make every cell huge).
  // The shape needs no more than a sample of a few hundred boxes: every stride-th
  // finite one that may be inserted.
  const size_t stride = std::max<size_t>(1, count / kShapeSample);
  const size_t most = count / stride + 1;
  for (std::vector<float>& v : scratch_) v.resize(most);
  float* lowX = scratch_[0].data();
  float* highX = scratch_[1].data();
  float* lowY = scratch_[2].data();
  float* highY = scratch_[3].data();
  float* widths = scratch_[4].data();
  float* heights = scratch_[5].data();
  size_t taken = 0;
  for (size_t i = 0, left = 1; i < listed; ++i) {
    const ScreenBounds& b = all[i];
    const bool candidate = (skipped[i] == 0) & isFinite(b);
    left -= candidate;
    if (!candidate || left != 0) continue;
    left = stride;
    lowX[taken] = std::min(b.minX, b.maxX);
    highX[taken] = std::max(b.minX, b.maxX);
    lowY[taken] = std::min(b.minY, b.maxY);
    highY[taken] = std::max(b.minY, b.maxY);
    widths[taken] = std::fabs(b.maxX - b.minX);
    heights[taken] = std::fabs(b.maxY - b.minY);
    ++taken;
  }
  const size_t finite = taken;
  double minX = 0.0, maxX = 0.0, minY = 0.0, maxY = 0.0, boxW = 0.0, boxH = 0.0;
  if (finite > 0) {
    const size_t outer = finite / 100;
    auto nth = [&](float* v, size_t k) {
      std::nth_element(v, v + k, v + finite);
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
    const int64_t maxCells = 4 * static_cast<int64_t>(count) + 16;
    while (columns * rows > maxCells) {
      if (columns >= rows) {
        columns = (columns + 1) / 2;
      } else {
        rows = (rows + 1) / 2;
      }
    }
    shape_.columns = columns_ = static_cast<int32_t>(columns);
    shape_.rows = static_cast<int32_t>(rows);
    shape_.originX = minX;
    shape_.originY = minY;
    shape_.perCellX = width > 0.0 ? shape_.columns / width : 0.0;
    shape_.perCellY = height > 0.0 ? shape_.rows / height : 0.0;
    shape_.setLanes();
  }

  cells_.assign(static_cast<size_t>(shape_.columns) * shape_.rows, Cell{0, {0, 0}, kNoChunk});
  // Every box's cells grown by the margin, once, in a loop of its own: inserting a
  // box and looking up with an indexed box (lookAround) use them. Each entry is
  // written below, so the storage of the last build is taken as it is.
  ranges_.resize(n);
  finite_.resize(n);
  const Shape shape = shape_;  // a local, so that the stores below do not alias it
  CellRange* ranges = ranges_.data();
  uint8_t* finiteOut = finite_.data();
  for (size_t i = 0; i < n; ++i) finiteOut[i] = shape.cellsOf(all[i], margin, ranges[i]) ? 1 : 0;
  if (lastChunk_.size() < cells_.size()) lastChunk_.resize(cells_.size());
}

void ScreenRectGrid::addToCell(Cell& cell, uint32_t place) {
  const uint32_t k = cell.count++;
  if (k < kInCell) {
    cell.first[k] = place;
    return;
  }
  const size_t c = static_cast<size_t>(&cell - cells_.data());
  const uint32_t inChunk = (k - kInCell) % kInChunk;
  if (inChunk == 0) {
    const uint32_t chunk = static_cast<uint32_t>(chunks_.size());
    chunks_.push_back(Chunk{{0, 0, 0}, kNoChunk});
    if (cell.more == kNoChunk) {
      cell.more = chunk;
    } else {
      chunks_[lastChunk_[c]].next = chunk;
    }
    lastChunk_[c] = chunk;
  }
  chunks_[lastChunk_[c]].entries[inChunk] = place;
}

void ScreenRectGrid::insert(uint32_t i) {
  if (!boxes_ || i >= skipped_.size() || skipped_[i]) return;
  all_.push_back(i);
  if (everything_) return;
  const CellRange& r = ranges_[i];
  if (!finite_[i] || static_cast<int64_t>(r.x1 - r.x0 + 1) * (r.y1 - r.y0 + 1) > kMaxCellsPerBox) {
    wide_.push_back(i);
    return;
  }
  const uint32_t place = static_cast<uint32_t>(placed_.size());
  placed_.push_back(Placed{(*boxes_)[i], i});
  for (int32_t y = r.y0; y <= r.y1; ++y) {
    for (int32_t x = r.x0; x <= r.x1; ++x) addToCell(cells_[static_cast<size_t>(y) * columns_ + x], place);
  }
}

void ScreenRectGrid::buildAll(const std::vector<ScreenBounds>& boxes, const std::vector<uint8_t>& eligible,
                              float margin) {
  build(boxes, eligible, margin);
  for (size_t i = 0; i < boxes.size(); ++i) insert(static_cast<uint32_t>(i));
}

void ScreenRectGrid::find(const ScreenBounds& box, size_t limit, std::vector<uint32_t>& out) {
  out.clear();
  if (stamp_.size() < skipped_.size()) {
    stamp_.assign(skipped_.size(), 0);
    lookup_ = 0;
  }
  if (++lookup_ == 0) {
    std::fill(stamp_.begin(), stamp_.end(), 0);
    lookup_ = 1;
  }
  visit(box, limit, [&](uint32_t i, const ScreenBounds&) {
    if (stamp_[i] != lookup_) {
      stamp_[i] = lookup_;
      out.push_back(i);
    }
    return true;
  });
  std::sort(out.begin(), out.end());
}

}  // namespace qel
