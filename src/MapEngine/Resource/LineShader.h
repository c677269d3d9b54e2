// Lines with one colour per draw and up to two gaps per dash period, measured
// along a_texCoord.x.
#pragma once

#include "MapEngine/Resource/QELShader.h"

namespace qel {

class LineShader : public QELShader {
 public:
  LineShader();
  bool load(const char* prefix) override;
  void setPositionPointer(const void* pointer, int components) override;
  void setTexCoordPointer(const void* pointer, int components) override;
  void setConstantColor(const float* rgba) override;

  QEL_SHADER_ATTRIB_OPS(Position, positionLocation, "a_position")
  QEL_SHADER_ATTRIB_OPS(TexCoord, texCoordLocation, "a_texCoord")
  QEL_SHADER_ATTRIB_BIND(Color, colorLocation, "a_color")
  QEL_SHADER_ATTRIB_BIND(Alpha, alphaLocation, "a_alpha")
  QEL_SHADER_UNIFORM_BIND(Dashline, dashlineLocation, "u_dashline")

  GLint positionLocation = -1;
  GLint texCoordLocation = -1;
  GLint colorLocation = -1;
  GLint alphaLocation = -1;
  GLint dashlineLocation = -1;
};

}  // namespace qel
