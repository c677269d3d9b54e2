// A texture mixed towards a uniform colour by a ratio (image tiles and the
// background image).
#pragma once

#include "MapEngine/Resource/QELShader.h"

namespace qel {

// use() sets the sampler and the size again, while colour and ratio keep their last values in the
// program until changed.
class TextureColorMixShader : public QELShader {
 public:
  TextureColorMixShader();
  bool load(const char* prefix) override;
  void setPositionPointer(const void* pointer, int components) override;
  void setTexCoordPointer(const void* pointer, int components) override;
  void use() override;

  QEL_SHADER_ATTRIB_OPS(Position, positionLocation, "a_position")
  QEL_SHADER_ATTRIB_OPS(TexCoord, texCoordLocation, "a_texCoord")
  QEL_SHADER_UNIFORM_BIND(Texture, textureLocation, "u_texture")
  QEL_SHADER_UNIFORM_BIND(TextureSize, textureSizeLocation, "u_textureSize")
  QEL_SHADER_UNIFORM_BIND(Color, colorLocation, "u_color")
  QEL_SHADER_UNIFORM_BIND(Ratio, ratioLocation, "u_ratio")

  GLint positionLocation = -1;
  GLint texCoordLocation = -1;
  GLint textureLocation = -1;
  // A size of 256 by 256 lets coordinates be given in texels: 128 becomes 0.5.
  GLint textureSizeLocation = -1;
  GLint colorLocation = -1;
  // 0 shows the texture alone, 1 the colour alone.
  GLint ratioLocation = -1;
};

}  // namespace qel
