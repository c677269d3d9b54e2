/*
 * Turns rectangles into four-corner strips relative to their own origins and paints them with the
 * constant-colour shader. The vertices are computed once, in add. On drawing, a matrix moves each
 * strip into place, so a moving camera needs no new vertices.
 */
#include "mapview/MMRenderer/MMRRectRenderer.h"

#include <GLES2/gl2.h>

#include <memory>

#include "MapEngine/MapViewEngine/ViewContext.h"
#include "MapEngine/Resource/ColorShader.h"
#include "MapEngine/Resource/QELShaderManager.h"
#include "MapEngine/Resource/ShaderId.h"
#include "MapEngine/ServiceLayer/Camera.h"

namespace qel {

void MMRRectRenderer::add(const MMR_Rect& rect, const MMRColor& color) {
  Entry e;
  e.origin = {rect.rect.x, rect.rect.y};
  const float w = static_cast<float>(rect.rect.width);
  const float h = static_cast<float>(rect.rect.height);
  // Strip order: a 10 by 5 rectangle gives (0,0), (10,0), (0,5), (10,5), two triangles sharing the
  // middle two corners.
  const float v[8] = {0.0f, 0.0f, w, 0.0f, 0.0f, h, w, h};
  for (int i = 0; i < 8; ++i) e.vertices[i] = v[i];
  e.rect = rect;
  e.color = color;
  entries.push_back(e);
}

void MMRRectRenderer::draw(const MMRDrawContext& ctx) {
  ViewContext& view = *ctx.view;
  const auto& manager = view.getShaderManager();
  if (!manager || entries.empty()) return;
  auto color = std::dynamic_pointer_cast<ColorShader>(manager->getShader(SHADER_COLOR));
  if (!color) return;
  view.useProgram(color);
  if (color->alphaLocation >= 0) {
    // With the array off, every vertex reads the constant 0.5 instead; a negative location means
    // the program has no such attribute.
    glDisableVertexAttribArray(static_cast<GLuint>(color->alphaLocation));
    glVertexAttrib1f(static_cast<GLuint>(color->alphaLocation), 0.5f);
  }
  Camera& camera = view.getCamera();
  for (const Entry& e : entries) {
    const Vector2<float> local = camera.worldToLocal(e.origin);
    view.pushMatrix();
    view.translate(local.x, local.y, 0.0f);
    view.uploadMVPMatrix();
    color->setPositionPointer(e.vertices, 2);
    const float rgba[4] = {e.color.r, e.color.g, e.color.b, e.color.a};
    color->setConstantColor(rgba);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    view.popMatrix();
  }
}

}  // namespace qel
