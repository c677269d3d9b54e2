// Textured 3D models with a vertex colour laid over the texture.
#pragma once

#include "MapEngine/Resource/QELShader.h"

namespace qel {

// Vertex colours can come as floats or as bytes; both setters write the same attribute, so the
// last call wins. Call load before the setters and use, as they need its locations.
class ModelShader : public QELShader {
 public:
  ModelShader();
  bool load(const char* prefix) override;
  void setPositionPointer(const void* pointer, int components) override;
  void setTexCoordPointer(const void* pointer, int components) override;
  void setColorPointer(const void* pointer, int components) override;
  void setColorPointerUByte(const void* pointer, int components) override;
  void use() override;

  QEL_SHADER_ATTRIB_OPS(Position, positionLocation, "a_position")
  QEL_SHADER_ATTRIB_OPS(TexCoord, texCoordLocation, "a_texCoord")
  QEL_SHADER_ATTRIB_BIND(Color, colorLocation, "a_color")
  QEL_SHADER_ATTRIB_SHORT(Color, colorLocation)
  QEL_SHADER_ATTRIB_ARRAY(Color, colorLocation)
  QEL_SHADER_UNIFORM_BIND(Alpha, alphaLocation, "u_alpha")
  QEL_SHADER_UNIFORM_BIND(Texture, textureLocation, "u_texture")

  GLint positionLocation = -1;
  GLint texCoordLocation = -1;
  GLint colorLocation = -1;
  // Opacity of the whole model. The shader multiplies the colour by it as well, so the caller must
  // not premultiply again.
  GLint alphaLocation = -1;
  GLint textureLocation = -1;
};

}  // namespace qel
