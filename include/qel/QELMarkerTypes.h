// The public records of the marker API: one option record per marker kind,
// each beginning with the marker header, and the value types that cross the
// API (images, route elements, mask items, popup placements). Positions are
// world metres; colours are {r, g, b, a} bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qel/Color.h"
#include "qel/Image.h"
#include "qel/QELMaskOptions.h"
#include "qel/QELObect3DInfo.h"
#include "qel/Vector2.h"

namespace qel {

// What a point marker shows; values other than 0 and 1 count as both.
enum PointMarkerRenderType : int32_t {
  POINT_MARKER_RENDER_ICON = 0,
  POINT_MARKER_RENDER_TEXT = 1,
  POINT_MARKER_RENDER_ICON_AND_TEXT = 2,
};

// How the own-location marker is drawn; passed through unchanged.
enum eMarkerLocationRenderMode : int32_t {};

// The header every marker option record begins with.
struct QELMarkerOptions {
  bool touchable = false;  // takes part in tap hit tests
  bool visible = true;
  float showPriority = 9999.0f;  // ordering key within the view's markers
  int32_t renderOrder = 7;       // draw pass 0 to 8 (others clamped to it), second ordering key
  uint8_t minViewLevel = 5;
  uint8_t maxViewLevel = 17;
};

// Images are given as a borrowed bitmap (may be null) and a reuse identifier:
// the identifier names the image in the view's marker image cache, the bitmap
// supplies the pixels while the cache does not hold the identifier.

struct QELMarkerPointOptions : QELMarkerOptions {
  Vector2<double> position;
  const char* text = nullptr;  // NUL-terminated; null is the empty text
  PointMarkerRenderType renderType = POINT_MARKER_RENDER_ICON;
  const Image* icon = nullptr;
  Color<unsigned char> fillColor{255, 48, 48, 255};
  Color<unsigned char> strokeColor{255, 255, 255, 153};
  float strokeWidth = 1.0f;
  float fontSize = 14.0f;
  float iconWidth = 0.0f;
  float iconHeight = 0.0f;
  float iconAnchorX = 0.5f;
  float iconAnchorY = 0.5f;
  float rotation = 0.0f;
  float textOffsetX = 0.0f;
  float textOffsetY = 0.0f;
  bool animationEnabled = false;
  bool overlapTestEnabled = false;
  int32_t overlapAllowOption = 0;  // 0, 1 or 2; others are stored as 0
  bool coverPoi = false;
  bool blockIconScale = false;
  bool blockLabelScale = false;
  int32_t grade = 0;  // lower grades are placed first among colliding markers
  std::string reuseIdentifier;
};

struct QELMarkerCircleOptions : QELMarkerOptions {
  Vector2<double> position;  // centre
  float radius = 0.0f;       // world metres
  bool visibleRadius = false;
  Color<unsigned char> fillColor{255, 48, 48, 255};
  Color<unsigned char> strokeColor{255, 255, 255, 153};
  float strokeWidth = 1.0f;
};

// The point array is borrowed for the call; one call carries at most 65,535 points.
struct QELMarkerPolylineOptions : QELMarkerOptions {
  const Vector2<double>* points = nullptr;
  uint16_t pointCount = 0;
  Color<unsigned char> fillColor{255, 48, 48, 255};
  Color<unsigned char> strokeColor{255, 255, 255, 153};
  float strokeWidth = 1.0f;  // outline width
  float lineWidth = 1.0f;
  uint8_t lineDashStyle[4] = {0, 0, 0, 0};
  const Image* image = nullptr;  // pattern drawn along the line
  std::string reuseIdentifier;
};

// Points copied as given: no closing, no reordering.
struct QELMarkerPolygonOptions : QELMarkerOptions {
  const Vector2<double>* points = nullptr;
  uint16_t pointCount = 0;
  Color<unsigned char> fillColor{255, 48, 48, 255};
  Color<unsigned char> strokeColor{255, 255, 255, 153};
  float strokeWidth = 1.0f;
};

// An image laid flat on the map between two corners.
struct QELMarkerGroundOptions : QELMarkerOptions {
  Vector2<double> bounds[2];  // south-west, north-east
  const Image* image = nullptr;
  std::string reuseIdentifier;
};

struct QELRouteLink {
  int32_t startIndex = 0;  // first point of the link
  int32_t endIndex = 0;    // last point of the link
  uint32_t krvLinkId = 0;  // id in the traffic link-id system
  uint16_t congestion = 0;
};

struct QELRouteManeuver {
  int32_t pointIndex = 0;
  uint16_t code = 0;  // 14 is a U-turn
};

struct QELMarkerRouteLineOptions : QELMarkerOptions {
  // The three arrays are borrowed and copied in exactly the given counts.
  struct RouteData {
    const Vector2<double>* points = nullptr;
    uint16_t pointCount = 0;
    const QELRouteLink* links = nullptr;
    uint16_t linkCount = 0;
    const QELRouteManeuver* maneuvers = nullptr;
    uint16_t maneuverCount = 0;
    int32_t oppositePointIndex = -1;
  };
  struct LineStyle {
    float width = 0.0f;
    float outlineWidth = 0.0f;
    float height = 0.0f;
    Color<unsigned char> colorBasic;
    Color<unsigned char> colorPassed;
    Color<unsigned char> oppositeColor;
    Color<unsigned char> colorCongestion[4];  // one per congestion level
    Color<unsigned char> outlineColorBasic;
    Color<unsigned char> outlineColorPassed;
    Color<unsigned char> oppositeOutlineColor;
    Color<unsigned char> outlineColorCongestion[4];
    Color<unsigned char> shadowColor;
    bool hasGlowEffect = false;
    bool hasGradientEffect = false;
  };
  struct TurnArrowStyle {
    float width = 0.0f;
    float outlineWidth = 0.0f;
    float length = 0.0f;
    float headSize = 0.0f;
    Color<unsigned char> color;
    Color<unsigned char> outlineColor;
    uint16_t maxCountShow = 0;
  };
  struct DirectionIndicatorStyle {
    float size = 0.0f;
    float interval = 0.0f;
    float alpha = 0.0f;
    const Image* image = nullptr;
    std::string reuseIdentifier;
  };

  bool showTraffic = false;
  bool showTurnArrow = false;
  bool showDirectionIndicator = false;
  float progressPos = 0.0f;  // 0 to 100
  RouteData routeData;
  LineStyle lineStyle;
  TurnArrowStyle turnArrowStyle;
  DirectionIndicatorStyle directionIndicatorStyle;
};

struct QELMarkerLocationOptions : QELMarkerOptions {
  struct LocationGuideStyle {
    Color<unsigned char> fillColor{0, 0, 0, 255};
    Color<unsigned char> strokeColor;
    float strokeWidth = 1.0f;
    float lineWidth = 0.0f;
    uint8_t lineDash[4] = {0, 0, 0, 0};
  };

  Vector2<double> position;
  const Image* icon = nullptr;
  const Image* icon3D = nullptr;
  float iconWidth = 0.0f;
  float iconHeight = 0.0f;
  float bearing = 0.0f;
  bool showGuide = false;
  LocationGuideStyle guideStyle;
  eMarkerLocationRenderMode renderMode{};
  std::string iconReuseIdentifier;
  std::string icon3DReuseIdentifier;
  QELObect3DInfo object3D;
};

// A further view of a popup: image, offset, anchor and size.
struct QELPopupPlacement {
  std::shared_ptr<Image> viewImage;
  float viewOffsetX = 0.0f;
  float viewOffsetY = 0.0f;
  float viewAnchorX = 0.0f;
  float viewAnchorY = 0.0f;
  float viewDisplayWidth = 0.0f;
  float viewDisplayHeight = 0.0f;
  std::string reuseIdentifier;
};

struct QELMarkerPopupOptions : QELMarkerOptions {
  Vector2<double> position;
  const Image* viewImage = nullptr;
  float viewDisplayWidth = 0.0f;
  float viewDisplayHeight = 0.0f;
  float viewAnchorX = 0.5f;
  float viewAnchorY = 1.0f;
  float viewOffsetX = 0.0f;
  float viewOffsetY = 0.0f;
  float rotation = 0.0f;
  float scale = 1.0f;
  float altitude = 0.0f;  // metres above the ground
  float alpha = 1.0f;
  std::vector<QELPopupPlacement> placements;
  bool insideScreen = false;
  bool insideScreenOnetime = false;
  bool animationEnabled = false;
  bool overlapTestEnabled = false;
  bool perspectiveEnabled = false;
  bool blockViewBitmapScale = false;
  bool coverPoi = false;
  int32_t grade = 0;
  std::string reuseIdentifier;
};

// Mask items are borrowed for the call.
struct QELMarkerMaskOptions : QELMarkerOptions {
  std::vector<QELMaskOptions*> masks;
  Color<unsigned char> outsideColor;  // drawn outside the items
};

// A host's image source for a reuse identifier the cache does not hold yet:
// called with the host's user data, on the caller's thread; returns an empty
// pointer when it has no image. The engine keeps a copy of what it returns.
using QELImageProvider = std::shared_ptr<Image> (*)(void* userData);

}  // namespace qel
