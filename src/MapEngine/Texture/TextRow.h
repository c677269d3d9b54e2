// One row of a text page: pieces left to right without gaps.
#pragma once

#include <cstdint>
#include <list>
#include <memory>

#include "MapEngine/Texture/TextSlot.h"

namespace qel {

class TextAtlasAllocator;

class TextRow {
 public:
  TextRow(TextAtlasAllocator* owner, int32_t rowY, int32_t rowWidth) : allocator(owner), y(rowY), width(rowWidth) {}
  TextRow(const TextRow&) = delete;
  TextRow& operator=(const TextRow&) = delete;

  TextAtlasAllocator* allocator;
  int32_t y;
  int32_t width;
  std::list<std::unique_ptr<TextSlot>> blocks;
};

}  // namespace qel
