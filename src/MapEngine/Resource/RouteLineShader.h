// The route line, coloured from a texture of colour rows.
#pragma once

#include "MapEngine/Resource/QELShader.h"

namespace qel {

// Declares the route line program with its attribute and uniform locations. They are -1 until load
// and have to be fetched again after each rebuild, because a new program may number them
// differently.
class RouteLineShader : public QELShader {
 public:
  RouteLineShader();
  bool load(const char* prefix) override;
  void setPositionPointer(const void* pointer, int components) override;
  void setTexCoordPointer(const void* pointer, int components) override;
  void use() override;

  // Position and TexCoord use the variant without a float setter, as the virtual overrides above
  // supply it; Normal has no virtual one and gets setNormalPointer from the macro.
  QEL_SHADER_ATTRIB_OPS(Position, positionLocation, "a_position")
  QEL_SHADER_ATTRIB_OPS_F(Normal, normalLocation, "a_normal")
  QEL_SHADER_UNIFORM_BIND(Linewidth, linewidthLocation, "u_linewidth")
  QEL_SHADER_ATTRIB_OPS(TexCoord, texCoordLocation, "a_texCoord")
  QEL_SHADER_UNIFORM_BIND(UseColorIndex, useColorIndexLocation, "u_useColorIndex")
  QEL_SHADER_UNIFORM_BIND(ColorIndex, colorIndexLocation, "u_colorIndex")
  QEL_SHADER_UNIFORM_BIND(Texture, textureLocation, "u_texture")
  QEL_SHADER_UNIFORM_BIND(Height, heightLocation, "u_height")

  GLint positionLocation = -1;
  GLint normalLocation = -1;
  GLint linewidthLocation = -1;
  GLint texCoordLocation = -1;
  GLint useColorIndexLocation = -1;
  GLint colorIndexLocation = -1;
  GLint textureLocation = -1;
  GLint heightLocation = -1;
};

}  // namespace qel
