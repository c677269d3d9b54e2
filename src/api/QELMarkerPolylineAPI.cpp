// Polyline markers: Add and their setters.
#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "MapEngine/Marker/MarkerPolyline.h"
#include "api/MarkerAdd.h"
#include "api/MarkerHandle.h"
#include "qel/QELMarkerAPI.h"

namespace qel {

using api::markerImageCache;
using api::resolveImage;
using api::resolveWithProvider;
using api::withMarker;

namespace {

// Adds polyline markers and changes their points, style and image through the handle. Add and
// SetPoints both take their points through copyPoints. Images come by two routes: Add uses the
// cache or the image in the record, while the later setter asks the cache with the caller's
// provider. The setters go through polyline(), which ties withMarker to MarkerPolyline.
template <typename F>
bool polyline(void* handle, F&& call) {
  return withMarker<MarkerPolyline>(handle, std::forward<F>(call));
}

// A null array gives an empty list whatever count says; otherwise the array must hold at least
// count points. The vector owns its copy, so the array may be freed after the call.
std::vector<Vector2<double>> copyPoints(const Vector2<double>* points, unsigned short count) {
  if (points == nullptr) return {};
  return std::vector<Vector2<double>>(points, points + count);
}

}  // namespace

bool QELMap_Marker_AddPolyline(void* view, const QELMarkerPolylineOptions& in, void*& handle) {
  return api::addMarker<MarkerPolyline, MarkerPolylineOptions>(
      view, handle, [&](MarkerPolylineOptions& o, MarkerImageCache* cache) {
        api::copyHeader(in, o);
        o.points = copyPoints(in.points, in.pointCount);
        o.fillColor = in.fillColor;
        o.strokeColor = in.strokeColor;
        o.strokeWidth = in.strokeWidth;
        o.lineWidth = in.lineWidth;
        o.dashStyle = {in.lineDashStyle[0], in.lineDashStyle[1], in.lineDashStyle[2], in.lineDashStyle[3]};
        // A missing image does not make this lambda refuse the marker.
        o.image = resolveImage(cache, in.reuseIdentifier, in.image);
        o.reuseIdentifier = in.reuseIdentifier;
        return true;
      });
}

bool QELMap_MarkerPolyline_SetFillColor(void* handle, const Color<unsigned char>& color) {
  return polyline(handle, [&](MarkerPolyline& m) { m.setFillColor(color); });
}

bool QELMap_MarkerPolyline_SetStrokeColor(void* handle, const Color<unsigned char>& color) {
  return polyline(handle, [&](MarkerPolyline& m) { m.setStrokeColor(color); });
}

bool QELMap_MarkerPolyline_SetStrokeWidth(void* handle, float width) {
  return polyline(handle, [&](MarkerPolyline& m) { m.setStrokeWidth(width); });
}

bool QELMap_MarkerPolyline_SetLineWidth(void* handle, float width) {
  return polyline(handle, [&](MarkerPolyline& m) { m.setLineWidth(width); });
}

bool QELMap_MarkerPolyline_SetLineDashStyle(void* handle, const unsigned char* dash) {
  // Tested before the dash values are read, so null gives false even with a valid handle.
  if (dash == nullptr) return false;
  // Exactly four bytes are read, so dash must point to at least four.
  const std::array<uint8_t, 4> value{dash[0], dash[1], dash[2], dash[3]};
  return polyline(handle, [&](MarkerPolyline& m) { m.setLineDashStyle(value); });
}

bool QELMap_MarkerPolyline_SetPoints(void* handle, const Vector2<double>* points, unsigned short count) {
  return polyline(handle, [&](MarkerPolyline& m) { m.setPoints(copyPoints(points, count)); });
}

bool QELMap_MarkerPolyline_SetReuseIdentifierAndImage(void* handle, std::string identifier, void* userData,
                                                      QELImageProvider provider) {
  return polyline(handle, [&](MarkerPolyline& m) {
    // The identifier is used in both arguments and must not be moved into the first: the order in
    // which arguments are evaluated is not fixed, so the image could be looked up under an emptied
    // string.
    m.setReuseIdentifierAndImage(identifier, resolveWithProvider(markerImageCache(m), identifier, userData, provider));
  });
}

}  // namespace qel
