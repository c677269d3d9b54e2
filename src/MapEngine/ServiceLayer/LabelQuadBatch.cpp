/*
 * Gathers textured triangles in three parallel arrays, one entry per vertex, and draws them with
 * one call. The append methods grow the three arrays together, so index i means the same vertex in
 * each. Before draw() the caller must make the POI texture program current and bind the texture
 * page, because draw() does neither.
 */
#include "MapEngine/ServiceLayer/LabelQuadBatch.h"

#include <GLES2/gl2.h>

#include "MapEngine/MapViewEngine/ViewContext.h"
#include "MapEngine/Resource/QELShaderManager.h"
#include "MapEngine/Resource/TextureVertexPoiShader.h"
#include "MapEngine/ServiceLayer/GlAttribUtil.h"

namespace qel {

void LabelQuadBatch::appendQuad(const Vector2<float>* corners, const TexelPair* texels, float alpha) {
  // The second triangle is 1, 3, 2 and not 1, 2, 3, so both wind the same way, as they would in a
  // strip.
  static const int kOrder[6] = {0, 1, 2, 1, 3, 2};
  for (int i : kOrder) {
    positions.push_back(corners[i]);
    texCoords.push_back(texels[i]);
    alphas.push_back(alpha);
  }
}

void LabelQuadBatch::resetWithQuad(const Vector2<float>* corners, const TexelPair* texels, float alpha) {
  positions.clear();
  texCoords.clear();
  alphas.clear();
  appendQuad(corners, texels, alpha);
}

void LabelQuadBatch::draw(ViewContext* view) const {
  if (isEmpty() || !view) return;
  auto shader = std::dynamic_pointer_cast<TextureVertexPoiShader>(view->getShaderManager()->currentShader());
  if (!shader) return;
  shader->setPositionPointer(positions.data(), 2);
  shader->setTexCoordPointerShort(texCoords.data(), 2);
  shader->setFadeAlphaPointer(alphas.data(), 1);
  holdAttribConstant(*shader, shader->usePremultipliedAlphaTextureLocation, -1.0f);
  glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(positions.size()));
}

void LabelQuadBatch::appendVertices(const Vector2<float>* corners, const TexelPair* texels, size_t n, float alpha) {
  // With n of 0 the pointers are not touched, so they may be null.
  if (n == 0) return;
  positions.insert(positions.end(), corners, corners + n);
  texCoords.insert(texCoords.end(), texels, texels + n);
  alphas.insert(alphas.end(), n, alpha);
}

}  // namespace qel
