// Dashed roads: a pattern texture repeated along the road, the road widened
// along its normals.
#pragma once

#include "MapEngine/Resource/ColorShader.h"

namespace qel {

// Position and matrix locations come from the base classes; this class adds the normal, the
// texture coordinate and the dash uniforms. Line width and the two texel values are uniforms, so
// they hold for a whole draw call.
class DashLineShader : public ColorShader {
 public:
  DashLineShader();
  bool load(const char* prefix) override;
  void setTexCoordPointer(const void* pointer, int components) override;
  void use() override;

  QEL_SHADER_ATTRIB_OPS_F(Normal, normalLocation, "a_normal")
  QEL_SHADER_ATTRIB_OPS(TexCoord, texCoordLocation, "a_texCoord")
  QEL_SHADER_UNIFORM_BIND(Linewidth, linewidthLocation, "u_linewidth")
  QEL_SHADER_UNIFORM_BIND(TexelFrequency, texelFrequencyLocation, "u_texelFrequency")
  QEL_SHADER_UNIFORM_BIND(TexelCorrection, texelCorrectionLocation, "u_texelCorrection")
  QEL_SHADER_UNIFORM_BIND(Texture, textureLocation, "u_texture")

  GLint normalLocation = -1;
  GLint texCoordLocation = -1;
  GLint linewidthLocation = -1;
  // Pattern periods per unit of a_texCoord.y: at 0.5, one period spans 2 units.
  GLint texelFrequencyLocation = -1;
  // Offset in periods, added after the scaling, that shifts where the pattern starts.
  GLint texelCorrectionLocation = -1;
  GLint textureLocation = -1;
};

}  // namespace qel
