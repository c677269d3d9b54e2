// An axis-aligned rectangle {x, y, width, height}.
#pragma once

namespace qel {

template <typename T>
struct Rect {
  T x{}, y{}, width{}, height{};

  constexpr Rect() = default;
  constexpr Rect(T x_, T y_, T w, T h) : x(x_), y(y_), width(w), height(h) {}

  constexpr T right() const { return x + width; }
  constexpr T bottom() const { return y + height; }
  constexpr bool isEmpty() const { return !(width > T(0)) || !(height > T(0)); }
  // Edges included.
  constexpr bool contains(T px, T py) const {
    return px >= x && px <= x + width && py >= y && py <= y + height;
  }
  // True when the two rectangles share some area or touch.
  constexpr bool intersects(const Rect& o) const {
    return x <= o.x + o.width && o.x <= x + width && y <= o.y + o.height && o.y <= y + height;
  }
  constexpr bool operator==(const Rect& o) const {
    return x == o.x && y == o.y && width == o.width && height == o.height;
  }
  constexpr bool operator!=(const Rect& o) const { return !(*this == o); }
};

}  // namespace qel
