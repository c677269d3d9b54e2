// The draw pass of a render stack: a frame draws its stacks by ascending pass.
#pragma once

#include <cstdint>

namespace qel {

enum DrawPass : int32_t {
  kPassBefore2D = 1,
  // Image tiles and the placeholders of tiles still loading.
  kPassImageTiles = 2,
  // Polygons, roads, lines, traffic, and buildings while the map is not tilted.
  kPassFlatMap = 3,
  kPassPointIcons = 4,
  // The hook after the flat map; POIs lying on the map are drawn here too.
  kPassAfter2D = 5,
  kPassBefore3D = 6,
  // The environment, extruded buildings and landmark models.
  kPass3D = 7,
  kPassAfter3D = 8,
  // The hook before the labels; the debug tile grid is drawn here too.
  kPassBeforePoi = 9,
  // Road names and POIs.
  kPassLabels = 10,
  kPassAfterPoi = 11,
  kPassBeforePointMarker = 13,
  kPassPointMarker = 14,
  kPassAfterPointMarker = 15,
};

}  // namespace qel
