// Polygon markers: Add and their setters.
#include <memory>
#include <utility>
#include <vector>

#include "MapEngine/Marker/MarkerPolygon.h"
#include "api/MarkerAdd.h"
#include "api/MarkerHandle.h"
#include "qel/QELMarkerAPI.h"

namespace qel {

using api::withMarker;

namespace {

// Adds polygon markers and changes their colours, stroke width and points through the handle. Add
// copies the caller's record into engine options inside the addMarker lambda, and the setters go
// through polygon(), which ties withMarker to MarkerPolygon. Points are copied into a vector in
// both paths, so the caller's array is not kept.
template <typename F>
bool polygon(void* handle, F&& call) {
  return withMarker<MarkerPolygon>(handle, std::forward<F>(call));
}

}  // namespace

bool QELMap_Marker_AddPolygon(void* view, const QELMarkerPolygonOptions& in, void*& handle) {
  return api::addMarker<MarkerPolygon, MarkerPolygonOptions>(view, handle,
                                                             [&](MarkerPolygonOptions& o, MarkerImageCache*) {
                                                               api::copyHeader(in, o);
                                                               // With a null array the list stays empty whatever
                                                               // pointCount says, and this lambda still accepts the
                                                               // marker.
                                                               if (in.points != nullptr) {
                                                                 // The end pointer is one past the last point: a
                                                                 // pointCount of 3 copies points 0 to 2. The array
                                                                 // must hold at least pointCount points.
                                                                 o.points.assign(in.points, in.points + in.pointCount);
                                                               }
                                                               o.fillColor = in.fillColor;
                                                               o.strokeColor = in.strokeColor;
                                                               o.strokeWidth = in.strokeWidth;
                                                               return true;
                                                             });
}

bool QELMap_MarkerPolygon_SetFillColor(void* handle, const Color<unsigned char>& color) {
  return polygon(handle, [&](MarkerPolygon& m) { m.setFillColor(color); });
}

bool QELMap_MarkerPolygon_SetStrokeColor(void* handle, const Color<unsigned char>& color) {
  return polygon(handle, [&](MarkerPolygon& m) { m.setStrokeColor(color); });
}

bool QELMap_MarkerPolygon_SetStrokeWidth(void* handle, float width) {
  return polygon(handle, [&](MarkerPolygon& m) { m.setStrokeWidth(width); });
}

// Replaces the whole list. A null array or a count of 0 hands the marker an empty list and is not
// refused here.
bool QELMap_MarkerPolygon_SetPoints(void* handle, const Vector2<double>* points, unsigned short count) {
  return polygon(handle, [&](MarkerPolygon& m) {
    std::vector<Vector2<double>> list;
    if (points != nullptr) list.assign(points, points + count);
    m.setPoints(std::move(list));
  });
}

}  // namespace qel
