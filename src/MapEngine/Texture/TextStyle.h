// The style values that decide how a label text is rendered.
#pragma once

#include <cstdint>

#include "qel/Color.h"

namespace qel {

struct STYLE_INFO;

struct TextStyle {
  uint16_t fontSize = 0;
  int32_t fontStyle = 0;
  Color<unsigned char> fill{};
  float fillOpacity = 0.0f;
  Color<unsigned char> stroke{};
  float strokeOpacity = 0.0f;
  float strokeWidth = 0.0f;

  TextStyle() = default;
  // The font size is the style's times the scale, rounded half away from zero.
  TextStyle(const STYLE_INFO& style, float scale);

  bool operator==(const TextStyle& o) const {
    return fontSize == o.fontSize && fontStyle == o.fontStyle && fill == o.fill && fillOpacity == o.fillOpacity &&
           stroke == o.stroke && strokeOpacity == o.strokeOpacity && strokeWidth == o.strokeWidth;
  }
  bool operator!=(const TextStyle& o) const { return !(*this == o); }
};

}  // namespace qel
