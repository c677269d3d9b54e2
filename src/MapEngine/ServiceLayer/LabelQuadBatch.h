// Quads of POI icons and texts gathered by texture page and drawn with one
// GL_TRIANGLES call per page.
#pragma once

#include <cstddef>
#include <vector>

#include "MapEngine/ServiceLayer/POIElement.h"
#include "qel/Vector2.h"

namespace qel {

class ViewContext;

class LabelQuadBatch {
 public:
  // A strip quad (corners 0..3) becomes the triangles 0, 1, 2 and 1, 3, 2.
  void appendQuad(const Vector2<float>* corners, const TexelPair* texels, float alpha);
  // The first n positions and texel pairs as they are (already triangles).
  void appendVertices(const Vector2<float>* corners, const TexelPair* texels, size_t n, float alpha);
  void resetWithQuad(const Vector2<float>* corners, const TexelPair* texels, float alpha);
  bool isEmpty() const { return positions.empty(); }
  size_t vertexCount() const { return positions.size(); }
  // Draws with the current program (the POI texture program).
  void draw(ViewContext* view) const;

  std::vector<Vector2<float>> positions;
  std::vector<TexelPair> texCoords;
  std::vector<float> alphas;
};

}  // namespace qel
