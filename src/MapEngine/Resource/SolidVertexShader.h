// Coloured triangles and points with a colour per vertex and a fade factor.
#pragma once

#include "MapEngine/Resource/QELShader.h"

namespace qel {

// The three colour setters address one attribute, so a draw takes its colour from an array or from
// the constant, whichever the array's enabled state selects.
class SolidVertexShader : public QELShader {
 public:
  SolidVertexShader();
  bool load(const char* prefix) override;
  void setPositionPointer(const void* pointer, int components) override;
  void setColorPointer(const void* pointer, int components) override;
  void setColorPointerUByte(const void* pointer, int components) override;
  void setConstantColor(const float* rgba) override;
  void setConstantFadeAlpha(float alpha) override;

  QEL_SHADER_ATTRIB_OPS(Position, positionLocation, "a_position")
  QEL_SHADER_ATTRIB_BIND(Color, colorLocation, "a_color")
  QEL_SHADER_ATTRIB_SHORT(Color, colorLocation)
  QEL_SHADER_ATTRIB_ARRAY(Color, colorLocation)
  QEL_SHADER_ATTRIB_BIND(FadeAlpha, fadeAlphaLocation, "a_fadeAlpha")

  GLint positionLocation = -1;
  // -1 is what GL returns for a name the program lacks, so until load() has run the attribute
  // counts as absent.
  GLint colorLocation = -1;
  GLint fadeAlphaLocation = -1;
};

}  // namespace qel
