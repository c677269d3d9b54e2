// Byte writer for the version-2 tiles that the benchmarks build in memory.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qel::bench {

struct Bytes {
  std::vector<uint8_t> b;
  void u8(unsigned v) { b.push_back(uint8_t(v)); }
  void u16(unsigned v) { u8(v & 0xFF), u8((v >> 8) & 0xFF); }
  void u32(uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); }
  void patch32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
  }
};

// One version-2 feature: the parts' points as 16-bit deltas and a text property block.
inline void feature(Bytes& o, const std::vector<std::vector<std::pair<int, int>>>& parts, const std::string& props) {
  const size_t start = o.b.size();
  o.u32(0);
  o.u16(uint16_t(parts.size()));
  for (const auto& p : parts) o.u16(uint16_t(p.size()));
  for (const auto& p : parts) {
    int px = 0, py = 0;
    for (size_t i = 0; i < p.size(); ++i) {
      o.u16(uint16_t(i ? p[i].first - px : p[i].first));
      o.u16(uint16_t(i ? p[i].second - py : p[i].second));
      px = p[i].first, py = p[i].second;
    }
  }
  o.u16(0);
  o.u16(uint16_t(props.size()));
  o.b.insert(o.b.end(), props.begin(), props.end());
  o.patch32(start, uint32_t(o.b.size() - start));
}

// One stack: its header, count features written by make(i), then its byte
// size patched into the header.
template <class Make>
void stack(Bytes& o, uint32_t code, uint8_t type, unsigned count, Make&& make) {
  const size_t start = o.b.size();
  o.u32(code), o.u32(0), o.u8(type), o.u16(count);
  for (unsigned i = 0; i < count; ++i) make(i);
  o.patch32(start + 4, uint32_t(o.b.size() - start));
}

// A closed ring of n corners on the circle of radius r round (cx, cy).
inline std::vector<std::pair<int, int>> circleRing(int cx, int cy, int r, int n) {
  std::vector<std::pair<int, int>> ring;
  for (int k = 0; k < n; ++k) {
    const double a = k * 2 * M_PI / n;
    ring.push_back({cx + int(r * std::cos(a)), cy + int(r * std::sin(a))});
  }
  ring.push_back(ring.front());
  return ring;
}

}  // namespace qel::bench
