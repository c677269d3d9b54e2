// What a label gets back for its text: the size, font metrics and, once
// placed, the text's rectangle on a text page in page pixels.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qel {

class TextPage;

struct TextureInfo {
  struct Corner {
    int16_t u = 0;
    int16_t v = 0;
  };

  int16_t width = 0;
  int16_t height = 0;
  int16_t ascent = 0;
  int16_t descent = 0;
  uint8_t valid = 0;
  // (x0, y0), (x0, y1), (x1, y0), (x1, y1)
  std::array<Corner, 4> corners{};
  std::vector<std::pair<int16_t, int16_t>> glyphExtents;
  std::string text;
  uint64_t key = 0;
  uint8_t cacheable = 0;
  TextPage* page = nullptr;
};

}  // namespace qel
