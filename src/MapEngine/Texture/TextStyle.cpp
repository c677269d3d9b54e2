/*
 * Copies a label's style values and reduces its scaled font size to whole pixels.
 */
#include "MapEngine/Texture/TextStyle.h"

#include <algorithm>
#include <cmath>

#include "MapEngine/MapViewEngine/STYLE_INFO.h"

namespace qel {

TextStyle::TextStyle(const STYLE_INFO& style, float scale)
    : fontStyle(style.fontStyle),
      fill(style.labelFillColor),
      fillOpacity(style.labelFillOpacity),
      stroke(style.labelStrokeColor),
      strokeOpacity(style.labelStrokeOpacity),
      strokeWidth(style.labelStrokeWidth) {
  const double size = std::round(static_cast<double>(style.fontSize) * scale);
  // Converting an out-of-range double would be undefined, so non-finite sizes become 0 and others
  // are clamped; 11 at scale 1.5 gives 17.
  fontSize = static_cast<uint16_t>(std::clamp(std::isfinite(size) ? size : 0.0, 0.0, 65535.0));
}

}  // namespace qel
