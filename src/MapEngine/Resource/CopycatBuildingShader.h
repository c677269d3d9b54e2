// Building walls with a repeating pattern from a texture atlas and a darker
// band at the foot of the wall.
#pragma once

#include "MapEngine/Resource/BuildingShader.h"

namespace qel {

struct CopycatStyle;

class CopycatBuildingShader : public BuildingShader {
 public:
  CopycatBuildingShader();
  bool load(const char* prefix) override;
  bool unload() override;
  void setTexCoordPointer(const void* pointer, int components) override;
  void setTexRangePointer(const void* pointer, int components) override;
  void use() override;
  // With a building vertex data also feeds the pattern coordinates and ranges.
  void bindVertexData(const VertexData& vertexData) override;
  // A program that was handed no pattern since it became dirty draws the
  // empty one.
  void beginDraw(ViewContext* viewContext, int mode) override;
  void endDraw() override;

  QEL_SHADER_ATTRIB_OPS(TexCoord, texCoordLocation, "a_texCoord")
  QEL_SHADER_ATTRIB_OPS(TexRange, texRangeLocation, "a_texRange")
  QEL_SHADER_UNIFORM_BIND(Texture, textureLocation, "u_texture")
  QEL_SHADER_UNIFORM_BIND(PatternOpacity, patternOpacityLocation, "u_patternOpacity")
  QEL_SHADER_UNIFORM_BIND(BottomParameter, bottomParameterLocation, "u_bottomParameter")
  QEL_SHADER_UNIFORM_BIND(TexScale, texScaleLocation, "u_texScale")

  // The pattern opacity and bottom band of a style.
  void applyStyle(const CopycatStyle& style);
  // Takes texture as the pattern atlas in place of the one it had; 0 puts
  // the empty pattern (a 2 x 2 texture of zeros) there. Clears patternDirty.
  // texScale is the atlas builder's to set.
  void setPatternTexture(GLuint texture);

  GLint texCoordLocation = -1;
  GLint texRangeLocation = -1;
  GLint textureLocation = -1;
  GLint patternOpacityLocation = -1;
  GLint bottomParameterLocation = -1;
  GLint texScaleLocation = -1;
  float texScale[2] = {1.0f, 1.0f};
  float bottomParameter[4] = {5.0f, 10.0f, 0.97f, 0.0f};
  float patternOpacity = 0.08f;
  GLuint patternTexture = 0;
  // Set when the map style changes and on unload: the layers hand the program
  // the style's settings and atlas before its next colour pass.
  bool patternDirty = true;

 private:
  void makeEmptyPatternTexture();
};

}  // namespace qel
