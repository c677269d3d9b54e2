// Building walls with a repeating pattern from a texture atlas and a darker
// band at the foot of the wall.
#pragma once

#include <string>
#include <vector>

#include "MapEngine/Resource/BuildingShader.h"

namespace qel {

class MapEngineContext;

class CopycatBuildingShader : public BuildingShader {
 public:
  explicit CopycatBuildingShader(MapEngineContext* engineContext);
  bool load(const char* prefix) override;
  bool unload() override;
  void setTexCoordPointer(const void* pointer, int components) override;
  void setTexRangePointer(const void* pointer, int components) override;
  void use() override;
  // With a building vertex data also feeds the pattern coordinates and ranges.
  void bindVertexData(const VertexData& vertexData) override;
  void beginDraw(ViewContext* viewContext, int mode) override;
  void endDraw() override;

  QEL_SHADER_ATTRIB_OPS(TexCoord, texCoordLocation, "a_texCoord")
  QEL_SHADER_ATTRIB_OPS(TexRange, texRangeLocation, "a_texRange")
  QEL_SHADER_UNIFORM_BIND(Texture, textureLocation, "u_texture")
  QEL_SHADER_UNIFORM_BIND(PatternOpacity, patternOpacityLocation, "u_patternOpacity")
  QEL_SHADER_UNIFORM_BIND(BottomParameter, bottomParameterLocation, "u_bottomParameter")
  QEL_SHADER_UNIFORM_BIND(TexScale, texScaleLocation, "u_texScale")

  // Lays the images out on a power-of-two grid of cells in patternTexture and
  // sets texScale; false (with nothing kept) when no image could be placed.
  // Images whose size or pixel format differ from the first are skipped.
  // brokenImage is set when a file did not load.
  bool buildPatternAtlas(const std::vector<std::string>& imagePaths, bool* brokenImage);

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
  MapEngineContext* engineContext;
  // Set by the layers when the map style changes: the next beginDraw fetches
  // the pattern settings and rebuilds the atlas.
  bool patternDirty = true;

 private:
  // The style's settings and the atlas built from its pattern package.
  void refreshPattern();
  void fetchCopycatSettings(std::string& packageCode);
  bool buildPatternFromPackage(const std::string& packageCode);
  void makeEmptyPatternTexture();
};

}  // namespace qel
