// Bounds-checked little-endian cursor over tile bytes it does not own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qel {

// Every read, skip or move outside [begin, end] throws std::out_of_range with
// "cannot read value", "cannot read string", "cannot skip" or "cannot set pos".
class TileByteReader {
 public:
  TileByteReader(const uint8_t* begin, size_t size);

  uint8_t readU8();
  uint16_t readU16();
  uint32_t readU32();
  int8_t readI8();
  int16_t readI16();
  std::string readString(size_t length);
  void skip(size_t n);
  void setPosition(const uint8_t* p);

  const uint8_t* begin() const { return begin_; }
  const uint8_t* end() const { return end_; }
  const uint8_t* position() const { return pos_; }
  size_t remaining() const { return size_t(end_ - pos_); }
  bool contains(const uint8_t* p) const { return p != nullptr && p >= begin_ && p <= end_; }

 private:
  void need(size_t n, const char* what) const;

  const uint8_t* begin_;
  const uint8_t* end_;
  const uint8_t* pos_;
};

}  // namespace qel
