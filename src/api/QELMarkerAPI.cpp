// Adding and removing markers, their ids and screen boxes, the setters every
// kind has and the image cache queries.
#include "qel/QELMarkerAPI.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "MapEngine/MapViewEngine/Interface_map.h"
#include "MapEngine/MapViewEngine/MapEngineContextImpl.h"
#include "MapEngine/Marker/MarkerCircle.h"
#include "MapEngine/Marker/MarkerGround.h"
#include "MapEngine/Marker/MarkerImageCache.h"
#include "MapEngine/Marker/MarkerPoint.h"
#include "MapEngine/Marker/MarkerPopup.h"
#include "api/MarkerAdd.h"
#include "api/MarkerHandle.h"
#include "api/ViewCall.h"
#include "base/Log.h"

namespace qel {
namespace api {

// Carries the public marker calls over to the engine's marker objects. Add functions pass
// addMarker a lambda that copies the caller's record into engine options and can return false to
// refuse the marker. Later calls take the opaque handle and reach the marker through withMarker or
// lockMarker; the image queries find their cache through a view or a marker. The api helpers at
// the top resolve images and normalise mask rings for the other marker kinds too. A handle stays
// valid until Remove, which deletes it, so Remove has to be the last call made with it.
MarkerImageCache* markerImageCache(const Marker& marker) {
  MapEngineContext* context = marker.getEngineContext();
  return context != nullptr ? context->getMarkerImageCache() : nullptr;
}

// An image already stored under the identifier wins, so a different image passed with a known
// identifier is ignored. Without a cache or a stored entry the result is built from image, and
// with no image either it is null. This function does not itself put the new image into the cache.
std::shared_ptr<MarkerImage> resolveImage(MarkerImageCache* cache, const std::string& identifier,
                                          const Image* image) {
  if (cache != nullptr) {
    if (std::shared_ptr<MarkerImage> stored = cache->getStoredImage(identifier)) return stored;
  }
  return image != nullptr ? MarkerImage::fromImage(*image) : nullptr;
}

// Needs both user data and a cache. If either is null the result is null at once: the provider is
// not called and the cache is not searched, even if the identifier is stored there.
std::shared_ptr<MarkerImage> resolveWithProvider(MarkerImageCache* cache, const std::string& identifier,
                                                 void* userData, QELImageProvider provider) {
  if (userData == nullptr || cache == nullptr) return nullptr;
  MarkerImageCache::ImageProvider call;
  // With a null provider, call keeps its default state and the cache is still asked.
  if (provider != nullptr) call = provider;
  return cache->getBitmapWithUIImage(identifier, userData, call);
}

// Works in place. The open square (0,0), (0,1), (1,1), (1,0) first gains a closing (0,0), then
// sums to -2, which means clockwise with y pointing up, and so is reversed to (0,0), (1,0), (1,1),
// (0,1), (0,0).
void normalizeMaskRing(std::vector<Vector2<double>>& ring) {
  if (ring.empty()) return;
  // A ring that is already closed gets no second closing point, so normalising twice gives the
  // same ring as normalising once.
  if (ring.front() != ring.back()) ring.push_back(ring.front());
  // A closed triangle has four points. Anything shorter encloses no area and has no direction to
  // correct.
  if (ring.size() < 4) return;
  // Twice the signed area, relative to the first point to keep precision at
  // world-metre magnitudes.
  const Vector2<double> origin = ring.front();
  double twiceArea = 0.0;
  // The last point repeats the first, so the pairs (i, i + 1) include the closing edge without a
  // wrap-around index.
  for (size_t i = 0; i + 1 < ring.size(); ++i) {
    const Vector2<double> p = ring[i] - origin;
    const Vector2<double> q = ring[i + 1] - origin;
    twiceArea += p.x * q.y - q.x * p.y;
  }
  // Both ends are the same point, so the ring is still closed after the reversal. A zero sum, as
  // from points on one line, leaves the order as it is.
  if (twiceArea < 0.0) std::reverse(ring.begin(), ring.end());
}

}  // namespace api

using api::guarded;
using api::lockMarker;
using api::addMarker;
using api::copyHeader;
using api::MarkerHandle;
using api::viewImageCache;
using api::resolveImage;
using api::withMarker;

namespace {

// Any value other than icon only or text only falls back to icon and text, the mode for which
// AddPoint demands both an image and a text.
int32_t pointRenderType(int32_t type) {
  return type == POINT_MARKER_RENDER_ICON || type == POINT_MARKER_RENDER_TEXT ? type
                                                                              : POINT_MARKER_RENDER_ICON_AND_TEXT;
}

}  // namespace

bool QELMap_Marker_AddPoint(void* view, const QELMarkerPointOptions& in, void*& handle) {
  return addMarker<MarkerPoint, MarkerPointOptions>(view, handle, [&](MarkerPointOptions& o, MarkerImageCache* cache) {
    copyHeader(in, o);
    o.position = in.position;
    // A std::string must not be assigned from a null pointer, so null becomes empty text, which
    // the check below refuses unless the marker is icon only.
    o.text = in.text != nullptr ? in.text : "";
    o.renderType = pointRenderType(in.renderType);
    o.image = resolveImage(cache, in.reuseIdentifier, in.icon);
    o.reuseIdentifier = in.reuseIdentifier;
    o.textFillColor = in.fillColor;
    o.textStrokeColor = in.strokeColor;
    o.textStrokeWidth = in.strokeWidth;
    o.fontSize = in.fontSize;
    o.iconSize = {in.iconWidth, in.iconHeight};
    o.iconAnchor = {in.iconAnchorX, in.iconAnchorY};
    o.rotation = in.rotation;
    o.textOffset = {in.textOffsetX, in.textOffsetY};
    o.animationEnabled = in.animationEnabled;
    o.overlapTestEnabled = in.overlapTestEnabled;
    // Values other than 1 and 2 become 0, so 3 is passed on as 0.
    o.overlapAllowOption = in.overlapAllowOption == 1 || in.overlapAllowOption == 2 ? in.overlapAllowOption : 0;
    o.coverPoi = in.coverPoi;
    o.blockIconScale = in.blockIconScale;
    o.blockLabelScale = in.blockLabelScale;
    o.grade = in.grade;
    // Tests the resolved image rather than in.icon: a record without an icon passes when its
    // identifier is already in the cache. The render type tested is the converted one, so an
    // unknown type needs an image as well.
    if (o.renderType != POINT_MARKER_RENDER_TEXT && !o.image) {
      logEngineError("Point marker add failed : no image");
      return false;
    }
    if (o.renderType != POINT_MARKER_RENDER_ICON && o.text.empty()) {
      logEngineError("Point marker add failed : empty text");
      return false;
    }
    return true;
  });
}

bool QELMap_Marker_AddCircle(void* view, const QELMarkerCircleOptions& in, void*& handle) {
  return addMarker<MarkerCircle, MarkerCircleOptions>(view, handle, [&](MarkerCircleOptions& o, MarkerImageCache*) {
    // Refuses NaN and both infinities before anything is copied. Zero and negative radii are
    // finite and pass this test.
    if (!std::isfinite(in.radius)) {
      logEngineError("Circle marker add failed : radius not finite");
      return false;
    }
    copyHeader(in, o);
    o.center = in.position;
    o.radius = in.radius;
    o.visibleRadius = in.visibleRadius;
    o.fillColor = in.fillColor;
    o.strokeColor = in.strokeColor;
    o.strokeWidth = in.strokeWidth;
    return true;
  });
}

// Unlike a point marker, a ground marker is not refused here for want of an image. The two corners
// are handed on in the order given, without sorting them into minimum and maximum.
bool QELMap_Marker_AddGround(void* view, const QELMarkerGroundOptions& in, void*& handle) {
  return addMarker<MarkerGround, MarkerGroundOptions>(view, handle, [&](MarkerGroundOptions& o, MarkerImageCache* cache) {
    copyHeader(in, o);
    o.corner1 = in.bounds[0];
    o.corner2 = in.bounds[1];
    o.image = resolveImage(cache, in.reuseIdentifier, in.image);
    o.reuseIdentifier = in.reuseIdentifier;
    return true;
  });
}

bool QELMap_Marker_AddPopup(void* view, const QELMarkerPopupOptions& in, void*& handle) {
  return addMarker<MarkerPopup, MarkerPopupOptions>(view, handle, [&](MarkerPopupOptions& o, MarkerImageCache* cache) {
    copyHeader(in, o);
    o.position = in.position;
    o.image = resolveImage(cache, in.reuseIdentifier, in.viewImage);
    o.reuseIdentifier = in.reuseIdentifier;
    o.iconSize = {in.viewDisplayWidth, in.viewDisplayHeight};
    o.iconAnchor = {in.viewAnchorX, in.viewAnchorY};
    o.textOffset = {in.viewOffsetX, in.viewOffsetY};
    o.rotation = in.rotation;
    o.scale = in.scale;
    o.altitude = in.altitude;
    o.alpha = in.alpha;
    o.placements.reserve(in.placements.size());
    for (const QELPopupPlacement& p : in.placements) {
      PopupPlacement placement;
      // Each placement looks up its own identifier, so placements may mix cached images with
      // images from the record. The record keeps ownership of its image, as only the plain pointer
      // is passed.
      placement.image = resolveImage(cache, p.reuseIdentifier, p.viewImage.get());
      placement.offset = {p.viewOffsetX, p.viewOffsetY};
      placement.anchor = {p.viewAnchorX, p.viewAnchorY};
      placement.size = {p.viewDisplayWidth, p.viewDisplayHeight};
      placement.reuseIdentifier = p.reuseIdentifier;
      o.placements.push_back(std::move(placement));
    }
    o.insideScreen = in.insideScreen;
    o.insideScreenOnce = in.insideScreenOnetime;
    o.animationEnabled = in.animationEnabled;
    o.overlapTestEnabled = in.overlapTestEnabled;
    o.perspectiveEnabled = in.perspectiveEnabled;
    o.blockIconScale = in.blockViewBitmapScale;
    o.coverPoi = in.coverPoi;
    o.grade = in.grade;
    return true;
  });
}

// Uses up the handle. The result is true for every non-null handle, even if the marker has already
// gone, because it reports the release of the handle and not a removal from the map.
bool QELMap_Marker_Remove(void* handle) {
  if (handle == nullptr) return false;
  // Ownership is taken outside the guarded block, so the handle is deleted on return however the
  // removal inside ends.
  std::unique_ptr<MarkerHandle> owned(static_cast<MarkerHandle*>(handle));
  guarded("marker remove", [&] {
    // The shared pointer is destroyed after the lock guard, so the marker still exists when the
    // mutex is released, even if removeMarker drops the other references.
    if (std::shared_ptr<Marker> marker = owned->lock()) {
      std::lock_guard<std::recursive_mutex> lock(marker->getMutex());
      if (MarkerManager* manager = marker->getManager()) manager->removeMarker(*marker);
    }
    return true;
  });
  return true;
}

// id is written only inside the lambda, so it keeps its old value when no marker is found.
bool QELMap_Marker_GetID(void* handle, unsigned int& id) {
  return withMarker<Marker>(handle, [&](Marker& m) { id = static_cast<unsigned int>(m.getId()); });
}

bool QELMap_Marker_GetScreenRect(void* handle, Rect<float>& rect) {
  return guarded("marker screen rect", [&] {
    std::shared_ptr<Marker> marker = lockMarker(handle);
    if (!marker) return false;
    ScreenBounds box;
    {
      // Only reading the box needs the lock. The tests below work on the copy, so the mutex is
      // released before them.
      std::lock_guard<std::recursive_mutex> lock(marker->getMutex());
      if (marker->getManager() == nullptr) return false;
      box = marker->getScreenRect();
    }
    // A marker that was never drawn reports the one-pixel box at (-1, -1):
    // that is no rectangle either. The upper edge is the smaller y.
    const ScreenBounds none = MarkerRenderObjectData::noScreenRect();
    if (box.minX == none.minX && box.maxX == none.maxX && box.maxY == none.maxY && box.minY == none.minY) return false;
    // Written as negated less-than tests so that a NaN edge is refused too. A box without width or
    // height is also no rectangle.
    if (!(box.minX < box.maxX) || !(box.minY < box.maxY)) return false;
    // Edges become origin and size: minX 10, maxX 50, minY 20, maxY 35 gives (10, 20, 40, 15).
    // rect is written only here, so a false result leaves it unchanged.
    rect = Rect<float>(box.minX, box.minY, box.maxX - box.minX, box.maxY - box.minY);
    return true;
  });
}

bool QELMap_Marker_SetTouchable(void* handle, bool touchable) {
  return withMarker<Marker>(handle, [&](Marker& m) { m.setTouchable(touchable); });
}

bool QELMap_Marker_SetVisible(void* handle, bool visible) {
  return withMarker<Marker>(handle, [&](Marker& m) { m.setVisible(visible); });
}

bool QELMap_Marker_SetShowPriority(void* handle, float priority) {
  return withMarker<Marker>(handle, [&](Marker& m) { m.setShowPriority(priority); });
}

// The order goes through clampRenderOrder first, so the marker does not receive the caller's raw
// value.
bool QELMap_Marker_SetRenderOrder(void* handle, int order) {
  return withMarker<Marker>(handle, [&](Marker& m) { m.setRenderOrder(api::clampRenderOrder(order)); });
}

bool QELMap_Marker_SetViewLevel(void* handle, unsigned char minLevel, unsigned char maxLevel) {
  return withMarker<Marker>(handle, [&](Marker& m) { m.setViewLevel(minLevel, maxLevel); });
}

bool QELMap_MarkerImageCache_IsBitmapStored(void* view, const std::string& identifier) {
  return api::withView(view, false, [&](Interface_map& v) {
    MarkerImageCache* cache = viewImageCache(v);
    // False covers both a view without a cache and an identifier with no stored image.
    return cache != nullptr && cache->getStoredImage(identifier) != nullptr;
  });
}

bool QELMap_MarkerImageCache_IsBitmapStoredByMarkerHandle(void* handle, const std::string& identifier) {
  return guarded("image cache query", [&] {
    std::shared_ptr<Marker> marker = lockMarker(handle);
    if (!marker) return false;
    // Held so that the view, and its cache, cannot go during the query.
    std::lock_guard<std::recursive_mutex> lock(marker->getMutex());
    // The cache is found through the marker's engine context, so the caller needs no view pointer.
    MarkerImageCache* cache = api::markerImageCache(*marker);
    return cache != nullptr && cache->getStoredImage(identifier) != nullptr;
  });
}

}  // namespace qel
