// The smallest program: positions only, constant red; the building depth
// pass draws with it.
#pragma once

#include "MapEngine/Resource/QELShader.h"

namespace qel {

class VertexData;

class DepthOnlyShader : public QELShader {
 public:
  DepthOnlyShader();
  bool load(const char* prefix) override;
  void setPositionPointer(const void* pointer, int components) override;
  void use() override;

  QEL_SHADER_ATTRIB_OPS(Position, positionLocation, "a_position")

  GLint positionLocation = -1;
};

// Feeds the depth program's positions from a vertex data, from its buffer
// object or its client array as the GL capability says.
void bindDepthOnlyPositions(DepthOnlyShader& shader, const VertexData& vertexData);
void unbindArrayBuffer();

}  // namespace qel
