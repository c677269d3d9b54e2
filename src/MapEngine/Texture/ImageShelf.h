// One horizontal band of an atlas page; its cells never move.
#pragma once

#include <cstdint>
#include <deque>

#include "MapEngine/Texture/ImageSlot.h"

namespace qel {

struct ImageShelf {
  int32_t used = 0;  // width handed out, also the x of the next cell
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t freeWidth = 0;
  std::deque<ImageSlot> cells;  // a deque keeps cell addresses stable
};

}  // namespace qel
