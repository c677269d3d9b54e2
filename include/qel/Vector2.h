// A 2D vector {x, y}: double for world positions, float for vertex data.
#pragma once

#include <cmath>

namespace qel {

template <typename T>
struct Vector2 {
  T x{}, y{};

  constexpr Vector2() = default;
  constexpr Vector2(T x_, T y_) : x(x_), y(y_) {}
  template <typename U>
  constexpr explicit Vector2(const Vector2<U>& o) : x(static_cast<T>(o.x)), y(static_cast<T>(o.y)) {}

  constexpr Vector2 operator+(const Vector2& o) const { return {x + o.x, y + o.y}; }
  constexpr Vector2 operator-(const Vector2& o) const { return {x - o.x, y - o.y}; }
  constexpr Vector2 operator-() const { return {-x, -y}; }
  constexpr Vector2 operator*(T s) const { return {x * s, y * s}; }
  constexpr Vector2 operator/(T s) const { return {x / s, y / s}; }
  Vector2& operator+=(const Vector2& o) { x += o.x; y += o.y; return *this; }
  Vector2& operator-=(const Vector2& o) { x -= o.x; y -= o.y; return *this; }
  Vector2& operator*=(T s) { x *= s; y *= s; return *this; }
  constexpr bool operator==(const Vector2& o) const { return x == o.x && y == o.y; }
  constexpr bool operator!=(const Vector2& o) const { return !(*this == o); }

  constexpr T dot(const Vector2& o) const { return x * o.x + y * o.y; }
  // z of the 3D cross product: positive when o lies counter-clockwise of this.
  constexpr T cross(const Vector2& o) const { return x * o.y - y * o.x; }
  constexpr T lengthSquared() const { return x * x + y * y; }
  T length() const { return std::sqrt(lengthSquared()); }
  // Unit vector in the same direction; the zero vector stays zero.
  Vector2 normalized() const {
    T len = length();
    return len > T(0) ? Vector2(x / len, y / len) : *this;
  }
};

template <typename T>
constexpr Vector2<T> operator*(T s, const Vector2<T>& v) { return v * s; }

}  // namespace qel
