// Lines widened on the GPU: each vertex moves along its normal by a_thickness.
#pragma once

#include "MapEngine/Resource/QELShader.h"

namespace qel {

class BufferedLineShader : public QELShader {
 public:
  BufferedLineShader();
  bool load(const char* prefix) override;
  void setPositionPointer(const void* pointer, int components) override;
  // Gives one colour to the whole draw; GL reads a constant attribute only while that attribute's
  // array is disabled.
  void setConstantColor(const float* rgba) override;

  QEL_SHADER_ATTRIB_OPS(Position, positionLocation, "a_position")
  QEL_SHADER_ATTRIB_OPS_F(Normal, normalLocation, "a_normal")
  QEL_SHADER_ATTRIB_BIND(Color, colorLocation, "a_color")
  QEL_SHADER_ATTRIB_BIND(Thickness, thicknessLocation, "a_thickness")
  QEL_SHADER_ATTRIB_BIND(PointSize, pointSizeLocation, "a_pointSize")

  GLint positionLocation = -1;
  // Direction of the widening; its length scales a_thickness, so a unit normal gives the exact
  // offset. Like the other locations it stays -1 until load binds it.
  GLint normalLocation = -1;
  GLint colorLocation = -1;
  GLint thicknessLocation = -1;
  GLint pointSizeLocation = -1;
};

}  // namespace qel
