#include "MapEngine/MapViewEngine/STYLE_INFO.h"

#include <atomic>

namespace qel {
namespace {
std::atomic<uint32_t> g_styleInfoCounter{0};
}

STYLE_INFO::STYLE_INFO() : id(g_styleInfoCounter.fetch_add(1) + 1) {}

LineStyle::LineStyle(const STYLE_INFO& style)
    : styleId(style.id),
      outlineWidth(style.buffer),
      width(style.strokeWidth),
      fillColor(style.fillColor),
      strokeColor(style.strokeColor),
      secondStrokeColor(style.strokeColor),
      dashArray(style.strokeDashArray),
      usesPatternImage(false),
      patternPackage(style.strokePatternPackage),
      patternIcon(style.strokePatternIcon) {}

}  // namespace qel
