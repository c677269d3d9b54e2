/*
 * Sets up the byte cursor, raises its range errors and hands out text in place.
 */
#include "MapEngine/Tile/TileByteReader.h"

#include <stdexcept>

namespace qel {

// A null start counts as zero bytes, so need() refuses to read even one.
TileByteReader::TileByteReader(const uint8_t* begin, size_t size) : begin_(begin), size_(begin ? size : 0) {}

void TileByteReader::fail(const char* what) { throw std::out_of_range(what); }

std::string_view TileByteReader::readStringView(size_t length) {
  need(length, "cannot read string");
  std::string_view s(reinterpret_cast<const char*>(begin_ + pos_), length);
  pos_ += length;
  return s;
}

}  // namespace qel
