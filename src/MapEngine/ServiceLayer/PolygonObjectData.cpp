/*
 * Draws a polygon from arrays in client memory: a triangulated fill and, over it, the outline as a
 * line loop. prepare must have run first, since draw returns until buildState is 2; getArea builds
 * the mesh itself when needed. Fill, outline and area all start from localPoints, which are
 * offsets from the world position in origin.
 */
#include "MapEngine/ServiceLayer/PolygonObjectData.h"

#include <GLES2/gl2.h>

#include <cmath>
#include <cstdlib>

#include "MapEngine/MapViewEngine/ViewContext.h"
#include "MapEngine/Resource/ColorShader.h"
#include "MapEngine/Resource/QELShaderManager.h"
#include "MapEngine/Resource/ShaderId.h"
#include "MapEngine/ServiceLayer/Camera.h"
#include "MapEngine/ServiceLayer/GlAttribUtil.h"
#include "MapEngine/Util/MeshBuilder.h"
#include "base/math/qel_degmath.h"

namespace qel {

PolygonObjectData::~PolygonObjectData() {
  std::free(fillVertices);
  fillVertices = nullptr;
}

void PolygonObjectData::buildMesh() {
  buildState = 1;
  std::free(fillVertices);
  fillVertices = nullptr;
  fillVertexCount = 0;
  std::free(indices);
  indices = nullptr;
  indexCount = 0;
  const size_t count = pointCount < localPoints.size() ? pointCount : localPoints.size();
  // Fewer than three points give no fill, but the state still becomes 2, so prepare does not retry
  // and an outline can still be drawn.
  if (count >= 3) {
    const uint16_t ring = static_cast<uint16_t>(count);
    buildPolygonFillMesh(localPoints.data(), 1, &ring, &fillVertices, &fillVertexCount, &indices, &indexCount);
  }
  buildState = 2;
}

void PolygonObjectData::prepare(ViewContext*) {
  // Points changed after the build are not picked up unless buildState is set back to 0.
  if (buildState == 0) buildMesh();
}

void PolygonObjectData::draw(ViewContext* view) {
  if (buildState != 2 || !view) return;
  auto shader = std::dynamic_pointer_cast<ColorShader>(view->getShaderManager()->getShader(SHADER_COLOR));
  if (!shader) return;
  view->useProgram(shader);
  view->matrixMode(0);
  view->pushMatrix();
  // Moving the double origin into camera space and translating by it lets the vertices stay small
  // floats, which keeps precision far from the world's zero. The translation must come before
  // uploadMVPMatrix.
  const Vector2<float> local = view->getCamera().worldToLocal(Vector2<double>(origin[0], origin[1]));
  view->translate(local.x, local.y, 0.0f);
  view->uploadMVPMatrix();
  holdAttribConstant(*shader, shader->alphaLocation, 1.0f);
  // With a buffer bound, GL would read the client pointers below as offsets into it.
  unbindBuffers();
  if (fillVertices && indices && indexCount > 0) {
    shader->setPositionPointer(fillVertices, 2);
    shader->setConstantColor(fillColour);
    glDrawElements(GL_TRIANGLES, indexCount, GL_UNSIGNED_SHORT, indices);
  }
  if (outlineWidth != 0.0f && !localPoints.empty()) {
    shader->setPositionPointer(localPoints.data(), 2);
    shader->setConstantColor(outlineColour);
    glLineWidth(outlineWidth);
    const size_t count = pointCount < localPoints.size() ? pointCount : localPoints.size();
    glDrawArrays(GL_LINE_LOOP, 0, static_cast<GLsizei>(count));
  }
  view->popMatrix();
}

float PolygonObjectData::getArea() {
  if (buildState != 2) buildMesh();
  if (!indices || indexCount == 0 || !fillVertices) return 0.0f;
  double total = 0.0;
  for (uint32_t i = 0; i + 2 < indexCount; i += 3) {
    double px[3], py[3];
    bool valid = true;
    for (int k = 0; k < 3; ++k) {
      const uint16_t index = indices[i + k];
      if (index >= fillVertexCount) {
        valid = false;
        break;
      }
      // Truncated to whole units, which is what the scale functions take.
      px[k] = std::trunc(fillVertices[index].x);
      py[k] = std::trunc(fillVertices[index].y);
    }
    if (!valid) continue;
    double edge[3];
    for (int k = 0; k < 3; ++k) {
      const int q = (k + 1) % 3;
      const double xs = getLongitudeScale(static_cast<int32_t>(py[k]), static_cast<int32_t>(py[q])) / 10000.0;
      const double ys = getLatitudeScale(static_cast<int32_t>(py[k]), static_cast<int32_t>(py[q])) / 10000.0;
      const double dx = xs * (px[q] - px[k]);
      const double dy = ys * (py[q] - py[k]);
      edge[k] = std::sqrt(dx * dx + dy * dy);
    }
    const double s = (edge[0] + edge[1] + edge[2]) / 2.0;
    // Heron's formula: edges 3, 4 and 5 give s = 6 and h = 6 * 3 * 2 * 1 = 36, so the area is 6.
    // Rounding can push h of a flat triangle below zero, where sqrt would give NaN and spoil the
    // sum.
    const double h = s * (s - edge[0]) * (s - edge[1]) * (s - edge[2]);
    if (h > 0.0) total += std::sqrt(h);
  }
  return static_cast<float>(total);
}

}  // namespace qel
