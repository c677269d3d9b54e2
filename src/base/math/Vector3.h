// A 3D vector {x, y, z}.
#pragma once

#include <cmath>

namespace qel {

template <typename T>
struct Vector3 {
  // The braces zero the members, so a default vector is the origin.
  T x{}, y{}, z{};

  constexpr Vector3() = default;
  constexpr Vector3(T x_, T y_, T z_) : x(x_), y(y_), z(z_) {}
  // Explicit because the conversion can lose digits: going to an integer type cuts 2.7 to 2.
  template <typename U>
  constexpr explicit Vector3(const Vector3<U>& o)
      : x(static_cast<T>(o.x)), y(static_cast<T>(o.y)), z(static_cast<T>(o.z)) {}

  constexpr Vector3 operator+(const Vector3& o) const { return {x + o.x, y + o.y, z + o.z}; }
  constexpr Vector3 operator-(const Vector3& o) const { return {x - o.x, y - o.y, z - o.z}; }
  constexpr Vector3 operator-() const { return {-x, -y, -z}; }
  constexpr Vector3 operator*(T s) const { return {x * s, y * s, z * s}; }
  constexpr Vector3 operator/(T s) const { return {x / s, y / s, z / s}; }
  Vector3& operator+=(const Vector3& o) { x += o.x; y += o.y; z += o.z; return *this; }
  Vector3& operator-=(const Vector3& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
  Vector3& operator*=(T s) { x *= s; y *= s; z *= s; return *this; }
  // Compares exactly, without tolerance, so float results reached by different routes may count as
  // unequal.
  constexpr bool operator==(const Vector3& o) const { return x == o.x && y == o.y && z == o.z; }
  constexpr bool operator!=(const Vector3& o) const { return !(*this == o); }

  constexpr T dot(const Vector3& o) const { return x * o.x + y * o.y + z * o.z; }
  // x cross y gives z; swapping the operands flips the sign.
  constexpr Vector3 cross(const Vector3& o) const {
    return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x};
  }
  // Enough for comparing lengths, and spares the square root.
  constexpr T lengthSquared() const { return x * x + y * y + z * z; }
  T length() const { return std::sqrt(lengthSquared()); }
  // Unit vector in the same direction; the zero vector stays zero.
  Vector3 normalized() const {
    T len = length();
    return len > T(0) ? Vector3(x / len, y / len, z / len) : *this;
  }
};

// Allows the scalar on the left. T is deduced from both arguments, so they must agree: 2.0f * v
// compiles for a float vector, 2 * v does not.
template <typename T>
constexpr Vector3<T> operator*(T s, const Vector3<T>& v) { return v * s; }

}  // namespace qel
