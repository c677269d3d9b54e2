// One image inside a raw image bundle file: bytes [offset, offset + size).
#pragma once

#include <cstdint>
#include <string>

namespace qel {

struct RawImageBundleItem {
  std::string code;
  int32_t offset = 0;
  int32_t size = 0;
  int32_t width = 0;
  int32_t height = 0;

  const std::string& getCode() const { return code; }
  int32_t getOffset() const { return offset; }
  int32_t getSize() const { return size; }
  int32_t getWidth() const { return width; }
  int32_t getHeight() const { return height; }
};

}  // namespace qel
