// A radial gradient disc of four colours at four stops; outside the disc
// fragments are discarded.
#pragma once

#include "MapEngine/Resource/QELShader.h"

namespace qel {

class CircleGradientShader : public QELShader {
 public:
  CircleGradientShader();
  bool load(const char* prefix) override;
  void setPositionPointer(const void* pointer, int components) override;
  void setCoordinatePointer(const void* pointer, int components) override;

  QEL_SHADER_ATTRIB_OPS(Position, positionLocation, "a_position")
  QEL_SHADER_ATTRIB_OPS(Coordinate, coordinateLocation, "a_coordinate")
  QEL_SHADER_UNIFORM_BIND(Color, colorLocation, "u_color")
  QEL_SHADER_UNIFORM_BIND(Stop, stopLocation, "u_stop")

  GLint positionLocation = -1;
  GLint coordinateLocation = -1;
  GLint colorLocation = -1;
  GLint stopLocation = -1;
};

}  // namespace qel
