// Quads already in clip space (sky box and fog layers), the texture window
// chosen by u_offsetScale.
#pragma once

#include "MapEngine/Resource/QELShader.h"

namespace qel {

class ScreenQuadShader : public QELShader {
 public:
  ScreenQuadShader();
  bool load(const char* prefix) override;
  void setPositionPointer(const void* pointer, int components) override;
  void setTexCoordPointer(const void* pointer, int components) override;
  void use() override;

  QEL_SHADER_ATTRIB_OPS(Position, positionLocation, "a_position")
  QEL_SHADER_ATTRIB_OPS(TexCoord, texCoordLocation, "a_texCoord")
  QEL_SHADER_UNIFORM_BIND(Texture, textureLocation, "u_texture")
  QEL_SHADER_UNIFORM_BIND(OffsetScale, offsetScaleLocation, "u_offsetScale")

  GLint positionLocation = -1;
  GLint texCoordLocation = -1;
  GLint textureLocation = -1;
  GLint offsetScaleLocation = -1;
};

}  // namespace qel
