// The pass a building program is set up for by beginDraw.
#pragma once

namespace qel {

enum BuildingPassMode : int {
  kBuildingPassOutline = 1,
  // Extruded walls and roofs; the pattern program binds its pattern texture.
  kBuildingPassExtruded = 2,
  kBuildingPassFlat = 3,
};

}  // namespace qel
