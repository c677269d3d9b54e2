// The ids under which a view's shader manager registers its programs.
#pragma once

namespace qel {

enum ShaderId : int {
  SHADER_SOLID_VERTEX = 0,
  SHADER_TEXTURE_VERTEX_POI = 1,
  SHADER_COLOR = 2,
  SHADER_CIRCLE = 3,
  SHADER_LINE = 4,
  SHADER_DASH_LINE = 5,
  SHADER_ROUTE_LINE = 6,
  SHADER_TEXTURE = 7,
  SHADER_TEXTURE_COLOR_MIX = 8,
  // The texture program with a frame drawn around each quad.
  SHADER_TEXTURE_DEBUG = 9,
  SHADER_DEPTH_ONLY = 10,
  SHADER_BUILDING = 11,
  SHADER_COPYCAT_BUILDING = 12,
  SHADER_MODEL = 13,
  SHADER_CUBEMAP = 14,
  SHADER_SCREEN_QUAD = 15,
  SHADER_BUFFERED_LINE = 16,
  SHADER_CIRCLE_GRADIENT = 17,
  SHADER_POLYGON_LINE = 18,
  SHADER_OBJ_MODEL = 19,
  SHADER_COLOR_3D = 20,
};

}  // namespace qel
