// A static packed Hilbert R-tree over axis-aligned boxes: items are added
// once, finish() sorts them along a Hilbert curve through their centres and
// packs them into nodes of nodeSize children, after which box searches visit
// only the nodes that touch the query.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <utility>
#include <vector>

namespace flatbush {

template <typename T>
class FlatBush {
 public:
  // Reserves room for numItems boxes; maxChildren is clamped to [2, 65535].
  explicit FlatBush(uint32_t numItems, uint32_t maxChildren = 16)
      : itemCount(numItems), nodeSize(std::min<uint32_t>(std::max<uint32_t>(maxChildren, 2), 65535)) {
    const uint64_t total = planLevels();
    boxes.reserve(total * 4);
    indices.reserve(total);
  }

  // Adds one box and returns its item number (the order of the add calls).
  // Calls beyond numItems or after finish() are ignored and return UINT32_MAX.
  uint32_t add(T minX, T minY, T maxX, T maxY) {
    if (finished || added >= itemCount) return std::numeric_limits<uint32_t>::max();
    const uint32_t index = added++;
    boxes.insert(boxes.end(), {minX, minY, maxX, maxY});
    indices.push_back(index);
    return index;
  }

  // Sorts the items by the Hilbert value of their centres and builds the
  // upper levels. Items not added by now are treated as never reserved.
  void finish() {
    if (finished) return;
    finished = true;
    if (added != itemCount) {
      itemCount = added;
      planLevels();
    }
    if (itemCount == 0) return;

    T bMinX = std::numeric_limits<T>::max(), bMinY = std::numeric_limits<T>::max();
    T bMaxX = std::numeric_limits<T>::lowest(), bMaxY = std::numeric_limits<T>::lowest();
    for (uint32_t i = 0; i < itemCount; ++i) {
      bMinX = std::min(bMinX, boxes[4 * i]);
      bMinY = std::min(bMinY, boxes[4 * i + 1]);
      bMaxX = std::max(bMaxX, boxes[4 * i + 2]);
      bMaxY = std::max(bMaxY, boxes[4 * i + 3]);
    }

    if (itemCount > nodeSize) sortByHilbert(bMinX, bMinY, bMaxX, bMaxY);

    // Pack each level into parents of up to nodeSize children; a parent's
    // index is the position of its first child.
    uint32_t pos = 0;
    for (size_t level = 0; level + 1 < levelEnds.size(); ++level) {
      const uint32_t end = levelEnds[level];
      while (pos < end) {
        const uint32_t first = pos;
        T nMinX = std::numeric_limits<T>::max(), nMinY = std::numeric_limits<T>::max();
        T nMaxX = std::numeric_limits<T>::lowest(), nMaxY = std::numeric_limits<T>::lowest();
        for (uint32_t j = 0; j < nodeSize && pos < end; ++j, ++pos) {
          nMinX = std::min(nMinX, boxes[4 * pos]);
          nMinY = std::min(nMinY, boxes[4 * pos + 1]);
          nMaxX = std::max(nMaxX, boxes[4 * pos + 2]);
          nMaxY = std::max(nMaxY, boxes[4 * pos + 3]);
        }
        boxes.insert(boxes.end(), {nMinX, nMinY, nMaxX, nMaxY});
        indices.push_back(first);
      }
    }
  }

  // Calls visit(item) for every item whose box intersects the query box
  // (touching edges count). Nothing is found before finish().
  template <typename Visit>
  void search(T minX, T minY, T maxX, T maxY, Visit&& visit) const {
    if (!finished || itemCount == 0) return;
    // Depth-first over (first child position, level of the children); the
    // top level is the root alone.
    const size_t top = levelEnds.size() - 1;
    std::vector<std::pair<uint32_t, size_t>> stack;
    stack.emplace_back(levelEnds[top] - 1, top);
    while (!stack.empty()) {
      const auto [first, level] = stack.back();
      stack.pop_back();
      const uint32_t end = std::min<uint32_t>(first + (level == top ? 1 : nodeSize), levelEnds[level]);
      for (uint32_t pos = first; pos < end; ++pos) {
        if (maxX < boxes[4 * pos] || maxY < boxes[4 * pos + 1] || minX > boxes[4 * pos + 2] ||
            minY > boxes[4 * pos + 3])
          continue;
        if (level == 0)
          visit(indices[pos]);
        else
          stack.emplace_back(indices[pos], level - 1);
      }
    }
  }

  std::vector<uint32_t> search(T minX, T minY, T maxX, T maxY) const {
    std::vector<uint32_t> found;
    search(minX, minY, maxX, maxY, [&found](uint32_t item) { found.push_back(item); });
    return found;
  }

  uint32_t size() const { return itemCount; }
  uint32_t getNodeSize() const { return nodeSize; }
  bool isFinished() const { return finished; }

  // 16-bit Hilbert curve index of (x, y) (both below 65536).
  static uint32_t hilbert(uint32_t x, uint32_t y) {
    uint32_t a = x ^ y;
    uint32_t b = 0xFFFF ^ a;
    uint32_t c = 0xFFFF ^ (x | y);
    uint32_t d = x & (y ^ 0xFFFF);

    uint32_t A = a | (b >> 1);
    uint32_t B = (a >> 1) ^ a;
    uint32_t C = ((c >> 1) ^ (b & (d >> 1))) ^ c;
    uint32_t D = ((a & (c >> 1)) ^ (d >> 1)) ^ d;

    a = A; b = B; c = C; d = D;
    A = (a & (a >> 2)) ^ (b & (b >> 2));
    B = (a & (b >> 2)) ^ (b & ((a ^ b) >> 2));
    C ^= (a & (c >> 2)) ^ (b & (d >> 2));
    D ^= (b & (c >> 2)) ^ ((a ^ b) & (d >> 2));

    a = A; b = B; c = C; d = D;
    A = (a & (a >> 4)) ^ (b & (b >> 4));
    B = (a & (b >> 4)) ^ (b & ((a ^ b) >> 4));
    C ^= (a & (c >> 4)) ^ (b & (d >> 4));
    D ^= (b & (c >> 4)) ^ ((a ^ b) & (d >> 4));

    a = A; b = B; c = C; d = D;
    C ^= (a & (c >> 8)) ^ (b & (d >> 8));
    D ^= (b & (c >> 8)) ^ ((a ^ b) & (d >> 8));

    a = C ^ (C >> 1);
    b = D ^ (D >> 1);
    uint32_t i0 = x ^ y;
    uint32_t i1 = b | (0xFFFF ^ (i0 | a));
    return (interleave(i1) << 1) | interleave(i0);
  }

 private:
  static uint32_t interleave(uint32_t x) {
    x = (x | (x << 8)) & 0x00FF00FF;
    x = (x | (x << 4)) & 0x0F0F0F0F;
    x = (x | (x << 2)) & 0x33333333;
    x = (x | (x << 1)) & 0x55555555;
    return x;
  }

  // Fills levelEnds for itemCount leaves: each level holds ceil(previous /
  // nodeSize) nodes up to a single root. Returns the total node count.
  uint64_t planLevels() {
    levelEnds.clear();
    uint64_t n = itemCount;
    uint64_t total = n;
    levelEnds.push_back(static_cast<uint32_t>(total));
    while (n > 1) {
      n = (n + nodeSize - 1) / nodeSize;
      total += n;
      levelEnds.push_back(static_cast<uint32_t>(total));
    }
    return total;
  }

  void sortByHilbert(T bMinX, T bMinY, T bMaxX, T bMaxY) {
    constexpr double hilbertMax = 65535.0;
    const double width = static_cast<double>(bMaxX) - static_cast<double>(bMinX);
    const double height = static_cast<double>(bMaxY) - static_cast<double>(bMinY);
    auto scale = [hilbertMax](double v, double origin, double extent) -> uint32_t {
      if (!(extent > 0)) return 0;
      const double s = std::floor(hilbertMax * (v - origin) / extent);
      return static_cast<uint32_t>(std::min(std::max(s, 0.0), hilbertMax));
    };
    std::vector<uint32_t> values(itemCount);
    for (uint32_t i = 0; i < itemCount; ++i) {
      const double cx = (static_cast<double>(boxes[4 * i]) + boxes[4 * i + 2]) / 2;
      const double cy = (static_cast<double>(boxes[4 * i + 1]) + boxes[4 * i + 3]) / 2;
      values[i] = hilbert(scale(cx, bMinX, width), scale(cy, bMinY, height));
    }
    std::vector<uint32_t> order(itemCount);
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [&values](uint32_t l, uint32_t r) {
      return values[l] != values[r] ? values[l] < values[r] : l < r;
    });
    std::vector<T> sortedBoxes(4 * static_cast<size_t>(itemCount));
    std::vector<uint32_t> sortedIndices(itemCount);
    for (uint32_t i = 0; i < itemCount; ++i) {
      std::copy_n(boxes.begin() + 4 * order[i], 4, sortedBoxes.begin() + 4 * i);
      sortedIndices[i] = indices[order[i]];
    }
    std::copy(sortedBoxes.begin(), sortedBoxes.end(), boxes.begin());
    std::copy(sortedIndices.begin(), sortedIndices.end(), indices.begin());
  }

  uint32_t itemCount;
  uint32_t nodeSize;
  uint32_t added = 0;
  bool finished = false;
  std::vector<uint32_t> levelEnds;  // end position (in nodes) of each level, leaves first
  std::vector<T> boxes;             // minX, minY, maxX, maxY per node
  std::vector<uint32_t> indices;    // item number for leaves, first child position otherwise
};

}  // namespace flatbush
