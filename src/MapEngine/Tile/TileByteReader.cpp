#include "MapEngine/Tile/TileByteReader.h"

#include <stdexcept>

namespace qel {

TileByteReader::TileByteReader(const uint8_t* begin, size_t size)
    : begin_(begin), end_(begin ? begin + size : begin), pos_(begin) {}

void TileByteReader::need(size_t n, const char* what) const {
  if (pos_ == nullptr || n > remaining()) throw std::out_of_range(what);
}

uint8_t TileByteReader::readU8() {
  need(1, "cannot read value");
  return *pos_++;
}

uint16_t TileByteReader::readU16() {
  need(2, "cannot read value");
  uint16_t v = uint16_t(pos_[0] | (uint16_t(pos_[1]) << 8));
  pos_ += 2;
  return v;
}

uint32_t TileByteReader::readU32() {
  need(4, "cannot read value");
  uint32_t v = uint32_t(pos_[0]) | (uint32_t(pos_[1]) << 8) | (uint32_t(pos_[2]) << 16) | (uint32_t(pos_[3]) << 24);
  pos_ += 4;
  return v;
}

int8_t TileByteReader::readI8() { return static_cast<int8_t>(readU8()); }

int16_t TileByteReader::readI16() { return static_cast<int16_t>(readU16()); }

std::string TileByteReader::readString(size_t length) {
  need(length, "cannot read string");
  std::string s(reinterpret_cast<const char*>(pos_), length);
  pos_ += length;
  return s;
}

void TileByteReader::skip(size_t n) {
  need(n, "cannot skip");
  pos_ += n;
}

void TileByteReader::setPosition(const uint8_t* p) {
  if (!contains(p)) throw std::out_of_range("cannot set pos");
  pos_ = p;
}

}  // namespace qel
