// The wall-pattern atlas of the building program: the images of the style's
// pattern package laid out on the pattern table's grid, so that the table's
// cell i shows image i.
#pragma once

#include <string>
#include <vector>

namespace qel {

class CopycatBuildingShader;
class MapEngineContext;

// Lays the images out on a power-of-two grid of cells and hands the atlas and
// its cell size (texScale) to the shader; false (with nothing kept) when no
// image could be placed. Images whose size or pixel format differ from the
// first are skipped. brokenImage is set when a file did not load.
bool buildPatternAtlas(CopycatBuildingShader& shader, const std::vector<std::string>& imagePaths, bool* brokenImage);

// Hands the shader the pattern settings of the context's current style and
// the atlas of its pattern package, or the empty pattern when the package is
// missing, of another kind or has an image that does not load (the package is
// then marked broken).
void loadStylePattern(CopycatBuildingShader& shader, MapEngineContext* engineContext);

}  // namespace qel
