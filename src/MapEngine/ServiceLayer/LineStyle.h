// How one stroked line looks: core, outline and dash colours, widths and the
// dash runs or pattern image that texture it. Written by its creator (a
// dashed-road stack or a line marker) and shared read-only by the line
// objects drawn with it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qel/Color.h"

namespace qel {

struct LineStyle {
  int32_t id = 0;               // lines of one style id share a pattern texture
  float width = 0.0f;           // core width, in the creator's units
  float outlineWidth = 0.0f;    // outline width on each side
  Color<unsigned char> color;         // core of solid lines and of off-runs
  Color<unsigned char> outlineColor;  // outline on both sides
  Color<unsigned char> dashColor;     // core of on-runs
  std::vector<uint8_t> dashPattern;   // on, off, on, ... run lengths; empty = no dashes
  bool hasPatternImage = false;       // the texture comes from an image, not from dashPattern
  std::string patternImageCode;       // resource package of a packaged pattern image
  std::string patternImageName;       // image of a packaged pattern image

  bool isPatterned() const { return !dashPattern.empty() || hasPatternImage; }
};

}  // namespace qel
