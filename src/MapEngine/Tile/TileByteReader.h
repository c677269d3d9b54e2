// Bounds-checked little-endian cursor over tile bytes it does not own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qel {

// A place in the tile bytes, counted from their first byte. Record ends are
// computed from sizes the bytes give and may lie past the end; they are only
// checked when the reader moves there, so no pointer past the bytes is formed.
using TilePosition = uint64_t;
constexpr TilePosition kNoTilePosition = ~TilePosition(0);

// Every read, skip or move outside [begin, end] throws std::out_of_range with
// "cannot read value", "cannot read string", "cannot skip" or "cannot set pos".
class TileByteReader {
 public:
  TileByteReader(const uint8_t* begin, size_t size);

  uint8_t readU8() {
    need(1, "cannot read value");
    return begin_[pos_++];
  }
  uint16_t readU16() {
    need(2, "cannot read value");
    const uint8_t* p = begin_ + pos_;
    pos_ += 2;
    return uint16_t(p[0] | (uint16_t(p[1]) << 8));
  }
  uint32_t readU32() {
    need(4, "cannot read value");
    const uint8_t* p = begin_ + pos_;
    pos_ += 4;
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
  }
  int8_t readI8() { return static_cast<int8_t>(readU8()); }
  int16_t readI16() { return static_cast<int16_t>(readU16()); }
  std::string readString(size_t length) { return std::string(readStringView(length)); }
  // The next length bytes, without a copy; valid as long as the bytes are.
  std::string_view readStringView(size_t length);
  void skip(size_t n) {
    need(n, "cannot skip");
    pos_ += n;
  }
  void setPosition(TilePosition p) {
    if (p > size_) fail("cannot set pos");
    pos_ = size_t(p);
  }

  const uint8_t* begin() const { return begin_; }
  size_t size() const { return size_; }
  TilePosition position() const { return pos_; }
  size_t remaining() const { return size_ - pos_; }
  // The bytes of [p, p + n) when they lie within the range, else null.
  const uint8_t* bytesAt(TilePosition p, size_t n) const {
    return p <= size_ && n <= size_ - p ? begin_ + p : nullptr;
  }

 private:
  void need(size_t n, const char* what) const {
    if (n > size_ - pos_) fail(what);
  }
  [[noreturn]] static void fail(const char* what);

  const uint8_t* begin_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace qel
