// Sort keys: 32-bit unsigned integers that compare the way the values compare,
// so that radix sorts can order signed integers and floats (NaN aside).
#pragma once

#include <cstdint>
#include <cstring>

namespace qel {

inline uint32_t ascendingKey(int32_t v) { return static_cast<uint32_t>(v) ^ 0x80000000u; }

inline uint32_t ascendingKey(float f) {
  f += 0.0f;  // -0 sorts with 0
  uint32_t u = 0;
  std::memcpy(&u, &f, sizeof u);
  return (u & 0x80000000u) ? ~u : (u | 0x80000000u);
}

}  // namespace qel
