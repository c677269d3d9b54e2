// A disc with an outline ring drawn on a quad whose a_coordinate runs from -1
// to 1 on each axis.
#pragma once

#include "MapEngine/Resource/ColorShader.h"

namespace qel {

class CircleShader : public ColorShader {
 public:
  CircleShader();
  bool load(const char* prefix) override;
  void setCoordinatePointer(const void* pointer, int components) override;

  QEL_SHADER_ATTRIB_OPS(Coordinate, coordinateLocation, "a_coordinate")
  QEL_SHADER_ATTRIB_BIND(Outlinecolor, outlinecolorLocation, "a_outlinecolor")
  QEL_SHADER_ATTRIB_BIND(Outlinewidth, outlinewidthLocation, "a_outlinewidth")

  GLint coordinateLocation = -1;
  GLint outlinecolorLocation = -1;
  GLint outlinewidthLocation = -1;
};

}  // namespace qel
