// Records and enumerations that cross the public API. The engine uses the
// same definitions: each shared record has its own header in this folder.
#pragma once

#include <cstdint>

#include "qel/AnimationEvaluator.h"
#include "qel/CameraOptions.h"
#include "qel/Color.h"
#include "qel/HitRecord.h"
#include "qel/Image.h"
#include "qel/MMRTypes.h"
#include "qel/MapRendererClient.h"
#include "qel/NetworkCallback.h"
#include "qel/Point2d.h"
#include "qel/QELLocationData.h"
#include "qel/Rect.h"
#include "qel/TileDBMode.h"
#include "qel/Vector2.h"

namespace qel {

// Status reports of the offline map passes: (status 300..305, a, b, user datum).
using EmbeddedMapStatusCallback = bool (*)(int code, unsigned long a, unsigned long b, void* user);

// The move modes under their public names.
constexpr MoveMode MOVE_MODE_FREE = kMoveFree;
constexpr MoveMode MOVE_MODE_FOLLOW = kMoveFollow;                  // the centre follows the location
constexpr MoveMode MOVE_MODE_FOLLOW_BEARING = kMoveFollowBearing;   // ... and the map turns to its bearing

// What an object id of QELMap_MoveMapToShowRectIntoER names.
enum eObjectType : int32_t {
  OBJECT_TYPE_MARKER = 0,
  OBJECT_TYPE_OTHER = 1,
};

// Passed to the view's hit test unchanged.
using HitTestType = int32_t;

// Coordinate systems of the QELMap_Util_* conversions.
enum Coordinate : int32_t {
  COORDINATE_WGS84 = 0,   // WGS84 degrees
  COORDINATE_BESSEL = 1,  // Bessel 1841 degrees
  COORDINATE_HX = 2,      // Bessel degrees x 36000 (x 360000 on input when x >= 10^7)
  COORDINATE_WORLD = 3,   // Bessel degrees x 2^19
};

// Render counters of one section of the last frame.
struct QELRenderCounters {
  int32_t vertices = 0;
  int32_t triangles = 0;
  int32_t drawCalls = 0;
  int32_t tiles = 0;
  int32_t stacks = 0;
};

// The counters of the last frame: map, building and POI sections, in that order.
struct QELRenderData {
  QELRenderCounters map;
  QELRenderCounters building;
  QELRenderCounters poi;
};

}  // namespace qel
