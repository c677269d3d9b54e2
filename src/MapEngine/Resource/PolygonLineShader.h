// Polygon outlines with separate outer and inner colours and widths, mixed by
// the z of each vertex's normal.
#pragma once

#include "MapEngine/Resource/QELShader.h"

namespace qel {

// Normals need three components, because z carries the side and not a direction. Colours, widths
// and point size get just a location from this class, so the caller feeds them through those
// locations.
class PolygonLineShader : public QELShader {
 public:
  PolygonLineShader();
  bool load(const char* prefix) override;
  void setPositionPointer(const void* pointer, int components) override;

  QEL_SHADER_ATTRIB_OPS(Position, positionLocation, "a_position")
  QEL_SHADER_ATTRIB_OPS_F(Normal, normalLocation, "a_normal")
  QEL_SHADER_ATTRIB_BIND(OutsideColor, outsideColorLocation, "a_outsideColor")
  QEL_SHADER_ATTRIB_BIND(InsideColor, insideColorLocation, "a_insideColor")
  QEL_SHADER_ATTRIB_BIND(OutsideWidth, outsideWidthLocation, "a_outsideWidth")
  QEL_SHADER_ATTRIB_BIND(InsideWidth, insideWidthLocation, "a_insideWidth")
  QEL_SHADER_ATTRIB_BIND(PointSize, pointSizeLocation, "a_pointSize")

  GLint positionLocation = -1;
  GLint normalLocation = -1;
  GLint outsideColorLocation = -1;
  GLint insideColorLocation = -1;
  GLint outsideWidthLocation = -1;
  // Scales the normal's xy at z 0; the direction comes from the normal, so a positive width does
  // not by itself mean inwards.
  GLint insideWidthLocation = -1;
  GLint pointSizeLocation = -1;
};

}  // namespace qel
