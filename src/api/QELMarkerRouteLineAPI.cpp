// The route line: Add and its setters.
#include <memory>
#include <string>
#include <utility>

#include "MapEngine/Marker/MarkerRouteLine.h"
#include "api/MarkerAdd.h"
#include "api/MarkerHandle.h"
#include "qel/QELMarkerAPI.h"

namespace qel {

using api::markerImageCache;
using api::resolveImage;
using api::resolveWithProvider;
using api::withMarker;

namespace {

using Options = QELMarkerRouteLineOptions;

// Adds the route line and changes its data, progress and styles through the handle. The helpers
// lineStyle, turnArrowStyle and routeData convert the caller's records for both Add and the
// setters, so a new field is converted in one place. The direction indicator is the exception: Add
// takes its image from the cache or the record, its setter through the provider, and each fills
// the style itself. The setters go through routeLine(), which ties withMarker to MarkerRouteLine.
template <typename F>
bool routeLine(void* handle, F&& call) {
  return withMarker<MarkerRouteLine>(handle, std::forward<F>(call));
}

MarkerRouteLineStyle lineStyle(const Options::LineStyle& in) {
  MarkerRouteLineStyle out;
  out.width = in.width;
  out.outlineWidth = in.outlineWidth;
  out.height = in.height;
  out.basicColor = in.colorBasic;
  out.passedColor = in.colorPassed;
  out.oppositeColor = in.oppositeColor;
  out.basicOutlineColor = in.outlineColorBasic;
  out.passedOutlineColor = in.outlineColorPassed;
  out.oppositeOutlineColor = in.oppositeOutlineColor;
  // Line and outline colours are copied in step, so index i means the same congestion entry in
  // both arrays.
  for (int i = 0; i < 4; ++i) {
    out.congestionColors[i] = in.colorCongestion[i];
    out.congestionOutlineColors[i] = in.outlineColorCongestion[i];
  }
  out.shadowColor = in.shadowColor;
  out.glowEffect = in.hasGlowEffect;
  out.gradientEffect = in.hasGradientEffect;
  return out;
}

// The shadow colour is the line style's (the route line fills it in).
MarkerTurnArrowStyle turnArrowStyle(const Options::TurnArrowStyle& in) {
  MarkerTurnArrowStyle out;
  out.width = in.width;
  out.outlineWidth = in.outlineWidth;
  out.length = in.length;
  out.headSize = in.headSize;
  out.color = in.color;
  out.outlineColor = in.outlineColor;
  // Narrowed to a signed 16-bit number, so counts up to 32767 keep their value.
  out.maxCount = static_cast<int16_t>(in.maxCountShow);
  return out;
}

// The three arrays are optional one by one: a null array leaves its list empty and its count is
// ignored. All entries are copied, so the caller's arrays are not needed afterwards.
RouteData routeData(const Options::RouteData& in) {
  RouteData out;
  if (in.points != nullptr) out.points.assign(in.points, in.points + in.pointCount);
  if (in.links != nullptr) {
    out.links.reserve(in.linkCount);
    for (uint16_t i = 0; i < in.linkCount; ++i) {
      const QELRouteLink& l = in.links[i];
      // The braces fill the link by position. The order here has to follow the field order of the
      // engine's link structure, so a field inserted or moved there calls for a change here.
      out.links.push_back({l.startIndex, l.endIndex, l.krvLinkId, l.congestion});
    }
  }
  if (in.maneuvers != nullptr) {
    out.maneuvers.reserve(in.maneuverCount);
    for (uint16_t i = 0; i < in.maneuverCount; ++i) {
      RouteManeuver m;
      m.pointIndex = in.maneuvers[i].pointIndex;
      m.code = in.maneuvers[i].code;
      out.maneuvers.push_back(m);
    }
  }
  out.oppositePointIndex = in.oppositePointIndex;
  return out;
}

}  // namespace

bool QELMap_Marker_AddRouteLine(void* view, const QELMarkerRouteLineOptions& in, void*& handle) {
  return api::addMarker<MarkerRouteLine, MarkerRouteLineOptions>(
      view, handle, [&](MarkerRouteLineOptions& o, MarkerImageCache* cache) {
        api::copyHeader(in, o);
        o.showTraffic = in.showTraffic;
        o.showTurnArrow = in.showTurnArrow;
        o.showDirectionIndicator = in.showDirectionIndicator;
        o.progress = in.progressPos;
        o.routeData = routeData(in.routeData);
        o.lineStyle = lineStyle(in.lineStyle);
        o.turnArrowStyle = turnArrowStyle(in.turnArrowStyle);
        // The arrow record has no shadow colour, so it is taken from the line style. This has to
        // follow the assignment above, which replaces the whole arrow style and would wipe out a
        // colour set earlier.
        o.turnArrowStyle.shadowColor = in.lineStyle.shadowColor;
        const Options::DirectionIndicatorStyle& d = in.directionIndicatorStyle;
        o.directionIndicatorStyle.size = d.size;
        o.directionIndicatorStyle.interval = d.interval;
        o.directionIndicatorStyle.alpha = d.alpha;
        o.directionIndicatorStyle.reuseIdentifier = d.reuseIdentifier;
        // Uses the image in the record if the cache has none under this identifier; no provider is
        // involved on Add.
        o.directionIndicatorStyle.image = resolveImage(cache, d.reuseIdentifier, d.image);
        return true;
      });
}

bool QELMap_MarkerRouteLine_ShowTurnArrow(void* handle, bool show) {
  return routeLine(handle, [&](MarkerRouteLine& m) { m.showTurnArrow(show); });
}

bool QELMap_MarkerRouteLine_ShowDirectionIndicator(void* handle, bool show) {
  return routeLine(handle, [&](MarkerRouteLine& m) { m.showDirectionIndicator(show); });
}

bool QELMap_MarkerRouteLine_ShowTraffic(void* handle, bool show) {
  return routeLine(handle, [&](MarkerRouteLine& m) { m.showTraffic(show); });
}

bool QELMap_MarkerRouteLine_SetProgressPos(void* handle, float progress) {
  return routeLine(handle, [&](MarkerRouteLine& m) { m.setProgressPos(progress); });
}

// The style is converted and replaced as a whole, so the caller has to fill in the unchanged
// fields too.
bool QELMap_MarkerRouteLine_SetLineStyle(void* handle, const QELMarkerRouteLineOptions::LineStyle& style) {
  return routeLine(handle, [&](MarkerRouteLine& m) { m.setLineStyle(lineStyle(style)); });
}

// Only the arrow record arrives here. Unlike in Add there is no line style at hand to take the
// shadow colour from, so the converted style is passed without it.
bool QELMap_MarkerRouteLine_SetTurnArrowStyle(void* handle, const QELMarkerRouteLineOptions::TurnArrowStyle& style) {
  return routeLine(handle, [&](MarkerRouteLine& m) { m.setTurnArrowStyle(turnArrowStyle(style)); });
}

bool QELMap_MarkerRouteLine_SetDirectionIndicatorStyle(
    void* handle, const QELMarkerRouteLineOptions::DirectionIndicatorStyle& style, void* userData,
    QELImageProvider provider) {
  return routeLine(handle, [&](MarkerRouteLine& m) {
    MarkerDirectionIndicatorStyle out;
    out.size = style.size;
    out.interval = style.interval;
    out.alpha = style.alpha;
    out.reuseIdentifier = style.reuseIdentifier;
    // With null user data the image is null even if the identifier is stored in the cache, because
    // resolveWithProvider returns before any lookup. A caller that changes only the size or the
    // interval still has to pass user data to supply an image.
    out.image = resolveWithProvider(markerImageCache(m), style.reuseIdentifier, userData, provider);
    m.setDirectionIndicatorStyle(out);
  });
}

// Points, links and maneuvers are replaced together. An array left null in the record reaches the
// marker as an empty list, so it cannot be used to mean that the earlier entries should stay.
bool QELMap_MarkerRouteLine_SetRouteData(void* handle, const QELMarkerRouteLineOptions::RouteData& data) {
  return routeLine(handle, [&](MarkerRouteLine& m) { m.setRouteData(routeData(data)); });
}

}  // namespace qel
