// Flat-coloured 2D geometry with a colour (per vertex or constant) and an
// alpha factor.
#pragma once

#include "MapEngine/Resource/QELShader.h"

namespace qel {

class ColorShader : public QELShader {
 public:
  ColorShader();
  bool load(const char* prefix) override;
  void setPositionPointer(const void* pointer, int components) override;
  void setColorPointer(const void* pointer, int components) override;
  void setColorPointerUByte(const void* pointer, int components) override;
  void setConstantColor(const float* rgba) override;

  QEL_SHADER_ATTRIB_OPS(Position, positionLocation, "a_position")
  QEL_SHADER_ATTRIB_BIND(Alpha, alphaLocation, "a_alpha")
  QEL_SHADER_ATTRIB_BIND(Color, colorLocation, "a_color")
  QEL_SHADER_ATTRIB_SHORT(Color, colorLocation)
  QEL_SHADER_ATTRIB_ARRAY(Color, colorLocation)
  QEL_SHADER_ATTRIB_BIND(Pointsize, pointsizeLocation, "a_pointsize")

  GLint positionLocation = -1;
  // Alpha is an attribute here, not a uniform as in BuildingShader, so it can differ between
  // vertices of one draw.
  GLint alphaLocation = -1;
  GLint colorLocation = -1;
  GLint pointsizeLocation = -1;

 protected:
  // Lets a derived shader such as CircleShader pass its own class name to QELShader.
  explicit ColorShader(const char* className);
};

}  // namespace qel
