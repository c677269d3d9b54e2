// An axis-aligned box stored as min x, max x, max y, min y. The default box is
// empty (min > max): extending it by a point gives that point.
#pragma once

#include <algorithm>
#include <limits>

namespace qel {

template <typename T>
struct Box2 {
  T minX = std::numeric_limits<T>::max();
  T maxX = std::numeric_limits<T>::lowest();
  T maxY = std::numeric_limits<T>::lowest();
  T minY = std::numeric_limits<T>::max();

  // An empty box.
  static Box2 empty() { return Box2(); }

  bool isValid() const { return minX < maxX && maxY > minY; }

  void extend(T x, T y) {
    minX = std::min(minX, x);
    maxX = std::max(maxX, x);
    maxY = std::max(maxY, y);
    minY = std::min(minY, y);
  }

  // Grows this box to hold the other one.
  void extend(const Box2& other) {
    minX = std::min(minX, other.minX);
    maxX = std::max(maxX, other.maxX);
    maxY = std::max(maxY, other.maxY);
    minY = std::min(minY, other.minY);
  }
};

}  // namespace qel
