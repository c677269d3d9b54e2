// A colour of four channels r, g, b, a, in that order in memory.
#pragma once

namespace qel {

template <typename T>
struct Color {
  T r{}, g{}, b{}, a{};
  bool operator==(const Color& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
  bool operator!=(const Color& o) const { return !(*this == o); }
};

}  // namespace qel
