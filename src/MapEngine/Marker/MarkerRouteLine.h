// A navigation route marker: a polyline of route points split into links
// with traffic-link ids and congestion codes, maneuver points for turn
// arrows, the line, arrow and indicator styles, three show switches and a
// progress position. Setters record what changed in dirtyBits; the render
// object turns the route into render data for its RouteLineObjectData.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "MapEngine/Marker/Marker.h"
#include "MapEngine/Marker/MarkerImageHold.h"
#include "MapEngine/Marker/RouteLineObjectData.h"
#include "MapEngine/Marker/RouteLineStyle.h"

namespace qel {

struct RouteLink {
  int32_t start = 0;  // first route point
  int32_t end = 0;    // last route point
  uint32_t krvLinkId = 0;
  uint16_t congestion = 0;  // 0 (unknown) to 4
};

struct RouteData {
  std::vector<Vector2<double>> points;  // world coordinates
  std::vector<RouteLink> links;
  std::vector<RouteManeuver> maneuvers;
  int32_t oppositePointIndex = -1;
};

class MarkerRouteLineOptions : public MarkerOptions {
 public:
  bool showTurnArrow = false;
  bool showDirectionIndicator = false;
  bool showTraffic = false;
  float progress = 0.0f;  // percent, 0 to 100
  RouteData routeData;
  MarkerRouteLineStyle lineStyle;
  MarkerTurnArrowStyle turnArrowStyle;
  MarkerDirectionIndicatorStyle directionIndicatorStyle;
};

// The route's strip and tables; null with fewer than two points, no links, a
// link outside the point list or a route that cannot be stroked (logged).
// Without the gradient effect each congestion change repeats the boundary
// cross-section so the colour changes sharply.
std::shared_ptr<RouteLineRenderData> buildRouteLineRenderData(const RouteData& route, bool gradientEffect);
// The same into existing render data, whose arrays keep their capacity; false, with
// the data left as it was, where the build above gives null.
bool fillRouteLineRenderData(const RouteData& route, bool gradientEffect, RouteLineRenderData& data);

class MarkerRouteLine : public Marker {
 public:
  static constexpr uint32_t kDirtyRouteData = 0x01;
  static constexpr uint32_t kDirtyLineStyle = 0x02;
  static constexpr uint32_t kDirtyShowTurnArrow = 0x04;
  static constexpr uint32_t kDirtyShowDirectionIndicator = 0x08;
  static constexpr uint32_t kDirtyShowTraffic = 0x10;
  static constexpr uint32_t kDirtyProgress = 0x20;
  static constexpr uint32_t kDirtyTurnArrowStyle = 0x40;
  static constexpr uint32_t kDirtyDirectionIndicatorStyle = 0x80;

  MarkerRouteLine(MarkerManager* manager, std::unique_ptr<MarkerRouteLineOptions> options);

  // A tap within 12 dp of a route segment.
  bool hitTest(ViewContext* view, int32_t x, int32_t y) override;
  std::unique_ptr<MarkerRenderObjectData> createRenderObject(ViewContext* view) override;

  void showTurnArrow(bool value);
  void showDirectionIndicator(bool value);
  void showTraffic(bool value);
  // Clamped to 0..100; compared with the stored value before clamping.
  void setProgressPos(float value);
  void setLineStyle(const MarkerRouteLineStyle& style);
  void setTurnArrowStyle(const MarkerTurnArrowStyle& style);
  void setDirectionIndicatorStyle(const MarkerDirectionIndicatorStyle& style);
  // Route data without points keeps the previous bounds.
  void setRouteData(const RouteData& data);

  const MarkerRouteLineOptions& routeOptions() const { return optionsAs<MarkerRouteLineOptions>(); }
  uint32_t dirtyBits = 0;

 private:
  void updateBounds();
  void raise(uint32_t bits);
  void setSwitch(bool MarkerRouteLineOptions::*field, bool value, uint32_t bit);
};

class MarkerRouteLineRenderObject : public MarkerRenderObjectData {
 public:
  explicit MarkerRouteLineRenderObject(MapEngineContext* engineContext);
  ~MarkerRouteLineRenderObject() override;

  void releaseGL() override;
  void draw(ViewContext* view) override;
  void prepare(ViewContext* view, int32_t frameInfo) override;
  void synchronize(Marker& marker) override;

  RouteLineObjectData* getRouteLine() const { return routeLine.get(); }

 private:
  MapEngineContext* engineContext;
  std::unique_ptr<RouteLineObjectData> routeLine;
  MarkerImageHold indicatorImage;
};

}  // namespace qel
