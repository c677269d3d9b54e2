// Textured quads with a fade factor; with "#define QEL_DEBUG" as source
// prefix each quad gets a white frame.
#pragma once

#include "MapEngine/Resource/QELShader.h"

namespace qel {

class TextureShader : public QELShader {
 public:
  TextureShader();
  bool load(const char* prefix) override;
  void setPositionPointer(const void* pointer, int components) override;
  void setTexCoordPointer(const void* pointer, int components) override;
  void setConstantFadeAlpha(float alpha) override;
  void use() override;

  QEL_SHADER_ATTRIB_OPS(Position, positionLocation, "a_position")
  QEL_SHADER_ATTRIB_OPS(TexCoord, texCoordLocation, "a_texCoord")
  QEL_SHADER_UNIFORM_BIND(Texture, textureLocation, "u_texture")
  QEL_SHADER_UNIFORM_BIND(TextureSize, textureSizeLocation, "u_textureSize")
  QEL_SHADER_ATTRIB_OPS_F(FadeAlpha, fadeAlphaLocation, "a_fadeAlpha")

  GLint positionLocation = -1;
  GLint texCoordLocation = -1;
  GLint textureLocation = -1;
  GLint textureSizeLocation = -1;
  GLint fadeAlphaLocation = -1;
};

}  // namespace qel
