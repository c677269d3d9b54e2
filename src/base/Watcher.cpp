/*
 * Looks up the printable name of a profiling section in a fixed table indexed by its id.
 */
#include "base/Watcher.h"

namespace qel {

const char* profileSectionName(int sectionId) {
  // The order is the id order, so a name inserted in the middle shifts the later ones; id 4 is "
  // ROAD". The strings are static, so callers may keep the pointers and must not free them.
  static const char* const kNames[] = {
      " INVALID", " TILE_BACKGROUND", " TERRAIN_OVERLAY", " POLYGON", " ROAD", " DASH_ROAD", " LINE",
      " POINT", " ENVIRONMENT", " BUILDING_2D", " BUILDING", " TRAFFIC_LINE", " CUSTOM_POLYGON",
      " ROAD_NAME", " CIRCLE", " CUSTOM_LINE", " POI", " MARKER", " DEBUG_", " POINT_MARKER", " AFTER_2D",
      " AFTER_3D", " AFTER_POI", " AFTER_POINT_MARKER", " BEFORE_2D", " BEFORE_3D", " BEFORE_POI",
      " BEFORE_POINT_MARKER", " MAP_RENDER", " LAYERMANAGER_RENDER", " BUILD_RENDER_STACK",
      " RENDER_ALL_LAYERS", " CATEGORIZE_BLD", " PATTER_BLD_PREPARE", " LANDMARK_BLD_PREPARE",
      " RENDER_BLD_DEPTH", " DEPTH_PASS", " PATTERN_BLD_DEPTH", " LANDMARK_BLD_DEPTH", " RENDER_BUILDING_2D",
      " RENDER_BUILDING_3D", " RENDER_LANDMARK", " POI_UPDATE", " POI_RENDER", " POI_PREPARE_DATA",
      " POI_RENDER_SYMBOL", " POI_RENDER_TEXT", " POI_RENDER_BBOX", " ENV_RENDER_READY",
      " ENV_RENDER_SKYBOX", " ENV_RENDER_FOG", " MAP_RENDER_BESIDE", " UPDATE_SCREEN_LAYOUT",
      " PREPARE_BUILDING_3D", " PREPARE_BUILDING_2D", " LAYOUT_SORT", " LAYOUT_ROADNAME_POI", " LAYOUT_POI",
      " LAYOUT_OCCLUSION_TEST", " BUILDING_prepareRender3D", " BUILDING_prepareRender2D"};
  // A name added at the end needs this count and the bound below raised together, or the build
  // stops or the new id reads as "unknown".
  static_assert(sizeof kNames / sizeof kNames[0] == 61, "section ids 0..60");
  if (sectionId < 0 || sectionId > 60) return "unknown";
  return kNames[sectionId];
}

}  // namespace qel
