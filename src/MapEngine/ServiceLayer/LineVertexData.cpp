/*
 * Holds a line's point and texture-coordinate arrays beside its unpacked stroke values, and copies
 * the arrays into GL buffers. Points added after reservePoints() count only once upload() has run,
 * because that is where pointCount is taken. setStyle() is independent of that order and leaves
 * the old stroke values in place for a null style.
 */
#include "MapEngine/ServiceLayer/LineVertexData.h"

#include <algorithm>

#include "MapEngine/MapViewEngine/STYLE_INFO.h"
#include "MapEngine/Resource/GlCapability.h"
#include "base/Log.h"

namespace qel {

namespace {
template <typename T>
void sendArray(GLuint& buffer, const std::vector<T>& array) {
  if (buffer == 0) glGenBuffers(1, &buffer);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(array.size() * sizeof(T)), array.data(), GL_STATIC_DRAW);
  // Unbound again because GL reads vertex pointers as buffer offsets while an array buffer is
  // bound.
  glBindBuffer(GL_ARRAY_BUFFER, 0);
}
}  // namespace

LineVertexData::~LineVertexData() { deleteBuffer(lineTexCoordBuffer); }

void LineVertexData::upload() {
  pointCount = static_cast<int32_t>(linePositions.size());
  if (!getGlCapability().useVertexBuffers) return;
  sendArray(positionBuffer, linePositions);
  sendArray(lineTexCoordBuffer, lineTexCoords);
}

void LineVertexData::setStyle(std::shared_ptr<const STYLE_INFO>&& newStyle) {
  style = std::move(newStyle);
  if (!style) return;
  lineWidth = std::max(style->strokeWidth, 1.0f);
  QEL_ASSERT(style->strokeWidth > 0.0f);
  red = style->strokeColor.r / 255.0f;
  green = style->strokeColor.g / 255.0f;
  blue = style->strokeColor.b / 255.0f;
  opacity = style->strokeOpacity;
  // Cumulative dash boundaries: a missing sum repeats the last one.
  const std::vector<uint8_t>& dashes = style->strokeDashArray;
  float sum = 0.0f;
  // Dashes {4, 2} give the boundaries 4, 6, 6, 6; entries after the fourth are ignored.
  for (size_t i = 0; i < 4; ++i) {
    if (i < dashes.size()) sum += dashes[i];
    dashline[i] = sum;
  }
}

void LineVertexData::reservePoints(int count) {
  linePositions.clear();
  lineTexCoords.clear();
  if (count > 0) {
    linePositions.reserve(static_cast<size_t>(count));
    lineTexCoords.reserve(static_cast<size_t>(count));
  }
}

}  // namespace qel
