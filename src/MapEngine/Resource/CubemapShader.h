// 3D positions sampling a 2D texture as is.
#pragma once

#include "MapEngine/Resource/QELShader.h"

namespace qel {

// Call load with a current GL context before anything else. The setters take float data; the
// macros add short, unsigned byte and array variants for the texture coordinates.
class CubemapShader : public QELShader {
 public:
  CubemapShader();
  bool load(const char* prefix) override;
  void setPositionPointer(const void* pointer, int components) override;
  void setTexCoordPointer(const void* pointer, int components) override;
  void use() override;

  QEL_SHADER_ATTRIB_OPS(Position, positionLocation, "a_position")
  QEL_SHADER_ATTRIB_SHORT(TexCoord, texCoordLocation)
  QEL_SHADER_ATTRIB_UBYTE(TexCoord, texCoordLocation)
  QEL_SHADER_ATTRIB_ARRAY(TexCoord, texCoordLocation)
  QEL_SHADER_ATTRIB_BIND(TexCoord, texCoordLocation, "a_texCoord")
  QEL_SHADER_UNIFORM_BIND(Texture, textureLocation, "u_texture")

  GLint positionLocation = -1;
  GLint texCoordLocation = -1;
  // Stays -1 until load fills it; GL ignores a glUniform1i on location -1.
  GLint textureLocation = -1;
};

}  // namespace qel
