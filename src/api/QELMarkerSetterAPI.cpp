// The per-kind marker setters: each resolves its handle to a live marker of
// its family's kind (a point setter refuses a popup and the reverse, though
// both share the pointed base), converts its arguments and calls the operation.
#include <cmath>
#include <memory>
#include <string>
#include <utility>

#include "MapEngine/Marker/MarkerCircle.h"
#include "MapEngine/Marker/MarkerGround.h"
#include "MapEngine/Marker/MarkerImageCache.h"
#include "MapEngine/Marker/MarkerPoint.h"
#include "MapEngine/Marker/MarkerPopup.h"
#include "MapEngine/Marker/PointedMarker.h"
#include "api/MarkerHandle.h"
#include "qel/QELMarkerAPI.h"

namespace qel {

using api::markerImageCache;
using api::resolveImage;
using api::resolveWithProvider;
using api::withMarker;

namespace {

// Fixes the marker class to MarkerPoint so that the setters below can be one line each. The
// lambdas capture their arguments by reference, so they have to run before the setter returns and
// must not be stored for later. They return nothing, so the bool a setter gives back is whatever
// withMarker reports.
template <typename F>
bool point(void* handle, F&& call) {
  return withMarker<MarkerPoint>(handle, std::forward<F>(call));
}
// The same wrapper for popups. A popup setter that went through point() instead would refuse every
// popup handle, even where both classes offer the same operation.
template <typename F>
bool popup(void* handle, F&& call) {
  return withMarker<MarkerPopup>(handle, std::forward<F>(call));
}
// The same wrapper for circles.
template <typename F>
bool circle(void* handle, F&& call) {
  return withMarker<MarkerCircle>(handle, std::forward<F>(call));
}

// Identifier and provider image of a pointed marker of class M (point icon,
// popup view).
template <typename M>
bool pointedImage(void* handle, const std::string& identifier, void* userData, QELImageProvider provider) {
  // The lambda takes the shared base, so one body serves both classes, while M still decides which
  // kind of handle is accepted.
  return withMarker<M>(handle, [&](PointedMarker& m) {
    // The image has to be resolved inside the lambda because the cache is reached through the
    // marker. Identifier and image are then set in one call, so the marker is not left with a new
    // identifier and the old picture.
    m.setReuseIdentifierAndImage(identifier, resolveWithProvider(markerImageCache(m), identifier, userData, provider));
  });
}

}  // namespace

// Point markers.

bool QELMap_MarkerPoint_SetPosition(void* handle, const Vector2<double>& position) {
  return point(handle, [&](MarkerPoint& m) { m.setPosition(position.x, position.y); });
}

// The text is given by pointer and length, so it needs no terminating zero, and zero bytes inside
// it are kept. For example "Hello" with length 3 sets "Hel". The caller must have at least length
// readable bytes behind the pointer.
bool QELMap_MarkerPoint_SetText(void* handle, const char* text, unsigned int length) {
  return point(handle, [&](MarkerPoint& m) {
    // A null pointer or a zero length sets an empty text, which is how a caller clears the label.
    // The null test also matters because building a std::string from a null pointer with a length
    // above zero is undefined.
    m.setText(text != nullptr && length > 0 ? std::string(text, length) : std::string());
  });
}

bool QELMap_MarkerPoint_SetIconSize(void* handle, float width, float height) {
  return point(handle, [&](MarkerPoint& m) { m.setIconSize(width, height); });
}

bool QELMap_MarkerPoint_SetIconAnchor(void* handle, float x, float y) {
  return point(handle, [&](MarkerPoint& m) { m.setIconAnchor(x, y); });
}

bool QELMap_MarkerPoint_SetRenderType(void* handle, PointMarkerRenderType type) {
  // Icon only and text only pass through; every other value, including one outside the enum,
  // becomes icon and text. The marker therefore receives one of three known values, and an unknown
  // type is not reported as an error.
  const int32_t value =
      type == POINT_MARKER_RENDER_ICON || type == POINT_MARKER_RENDER_TEXT ? type : POINT_MARKER_RENDER_ICON_AND_TEXT;
  return point(handle, [&](MarkerPoint& m) { m.setRenderType(value); });
}

bool QELMap_MarkerPoint_SetFillColor(void* handle, const Color<unsigned char>& color) {
  return point(handle, [&](MarkerPoint& m) { m.setFillColor(color); });
}

bool QELMap_MarkerPoint_SetStrokeColor(void* handle, const Color<unsigned char>& color) {
  return point(handle, [&](MarkerPoint& m) { m.setStrokeColor(color); });
}

bool QELMap_MarkerPoint_SetStrokeWidth(void* handle, float width) {
  return point(handle, [&](MarkerPoint& m) { m.setStrokeWidth(width); });
}

bool QELMap_MarkerPoint_SetFontSize(void* handle, float size) {
  return point(handle, [&](MarkerPoint& m) { m.setFontSize(size); });
}

// The angle is in degrees and is handed over without being wrapped to a single turn, so 370
// reaches the marker as 370.
bool QELMap_MarkerPoint_SetRotation(void* handle, float degrees) {
  return point(handle, [&](MarkerPoint& m) { m.setRotation(degrees); });
}

// On a point this moves the label. The popup setter for the view offset uses the same
// setTextOffset operation, so a change to that operation affects both kinds.
bool QELMap_MarkerPoint_SetTextOffset(void* handle, float x, float y) {
  return point(handle, [&](MarkerPoint& m) { m.setTextOffset(x, y); });
}

bool QELMap_MarkerPoint_SetAnimationEnabled(void* handle, bool enabled) {
  return point(handle, [&](MarkerPoint& m) { m.setAnimationEnabled(enabled); });
}

bool QELMap_MarkerPoint_SetOverlapTestEnabled(void* handle, bool enabled) {
  return point(handle, [&](MarkerPoint& m) { m.setOverlapTestEnabled(enabled); });
}

// The option goes through as a plain integer, with no mapping of unknown values as SetRenderType
// does.
bool QELMap_MarkerPoint_SetOverlapAllowOption(void* handle, int option) {
  return point(handle, [&](MarkerPoint& m) { m.setOverlapAllowOption(option); });
}

bool QELMap_MarkerPoint_SetCoverPoi(void* handle, bool cover) {
  return point(handle, [&](MarkerPoint& m) { m.setCoverPoi(cover); });
}

bool QELMap_MarkerPoint_SetGrade(void* handle, int grade) {
  return point(handle, [&](MarkerPoint& m) { m.setGrade(grade); });
}

// Icon and label scaling are blocked by two separate flags, so a caller who wants both fixed has
// to make both calls.
bool QELMap_MarkerPoint_SetBlockIconScale(void* handle, bool block) {
  return point(handle, [&](MarkerPoint& m) { m.setBlockIconScale(block); });
}

bool QELMap_MarkerPoint_SetBlockLabelScale(void* handle, bool block) {
  return point(handle, [&](MarkerPoint& m) { m.setBlockLabelScale(block); });
}

// The identifier arrives by value, so this call owns its copy while the provider runs. userData is
// not looked at here; it is only passed on together with the provider.
bool QELMap_MarkerPoint_SetReuseIdentifierAndImage(void* handle, std::string identifier, void* userData,
                                                   QELImageProvider provider) {
  return pointedImage<MarkerPoint>(handle, identifier, userData, provider);
}

// Circle markers.

bool QELMap_MarkerCircle_SetPosition(void* handle, const Vector2<double>& position) {
  return circle(handle, [&](MarkerCircle& m) { m.setPosition(position.x, position.y); });
}

bool QELMap_MarkerCircle_SetRadius(void* handle, float radius) {
  // NaN and infinity are refused before the handle is looked up, so false can mean a bad radius as
  // well as a bad handle. Zero and negative numbers are finite and go on to the marker.
  if (!std::isfinite(radius)) return false;
  return circle(handle, [&](MarkerCircle& m) { m.setRadius(radius); });
}

bool QELMap_MarkerCircle_SetVisibleRadius(void* handle, bool visible) {
  return circle(handle, [&](MarkerCircle& m) { m.setVisibleRadius(visible); });
}

bool QELMap_MarkerCircle_SetFillColor(void* handle, const Color<unsigned char>& color) {
  return circle(handle, [&](MarkerCircle& m) { m.setFillColor(color); });
}

bool QELMap_MarkerCircle_SetStrokeColor(void* handle, const Color<unsigned char>& color) {
  return circle(handle, [&](MarkerCircle& m) { m.setStrokeColor(color); });
}

bool QELMap_MarkerCircle_SetStrokeWidth(void* handle, float width) {
  return circle(handle, [&](MarkerCircle& m) { m.setStrokeWidth(width); });
}

// Ground markers.

bool QELMap_MarkerGround_SetBounds(void* handle, const Vector2<double> bounds[2]) {
  // An array parameter is really a pointer, so the 2 in the signature is not enforced. Null is
  // refused here, and the caller must supply two elements.
  if (bounds == nullptr) return false;
  // The two corners are flattened in the order given, without sorting: {(1, 2), (3, 4)} becomes
  // setBounds(1, 2, 3, 4).
  return withMarker<MarkerGround>(handle,
                                  [&](MarkerGround& m) { m.setBounds(bounds[0].x, bounds[0].y, bounds[1].x, bounds[1].y); });
}

bool QELMap_MarkerGround_SetReuseIdentifierAndImage(void* handle, std::string identifier, void* userData,
                                                    QELImageProvider provider) {
  // These are the same steps as in pointedImage, written out because that helper's lambda takes a
  // PointedMarker, the base of points and popups.
  return withMarker<MarkerGround>(handle, [&](MarkerGround& m) {
    m.setReuseIdentifierAndImage(identifier, resolveWithProvider(markerImageCache(m), identifier, userData, provider));
  });
}

// Popup markers.

bool QELMap_MarkerPopup_SetPosition(void* handle, const Vector2<double>& position) {
  return popup(handle, [&](MarkerPopup& m) { m.setPosition(position.x, position.y); });
}

// Translates the public placement into the engine's own PopupPlacement and adds it to the popup.
// The input is only read.
bool QELMap_MarkerPopup_AddPlacement(void* handle, const QELPopupPlacement& in) {
  return popup(handle, [&](MarkerPopup& m) {
    PopupPlacement placement;
    // get() lends the image without giving up ownership, so the input keeps its picture. The
    // lookup needs the cache of this marker, hence its place inside the lambda.
    placement.image = resolveImage(markerImageCache(m), in.reuseIdentifier, in.viewImage.get());
    placement.offset = {in.viewOffsetX, in.viewOffsetY};
    placement.anchor = {in.viewAnchorX, in.viewAnchorY};
    placement.size = {in.viewDisplayWidth, in.viewDisplayHeight};
    placement.reuseIdentifier = in.reuseIdentifier;
    m.addPlacement(placement);
  });
}

// A stored image for the identifier wins over the one passed in. If "a" is already stored, calling
// again with "a" and different pixels shows the stored picture, so new content needs a new
// identifier.
bool QELMap_MarkerPopup_SetViewImage(void* handle, const Image* image, const std::string& identifier) {
  return popup(handle, [&](MarkerPopup& m) {
    MarkerImageCache* cache = markerImageCache(m);
    // A marker may have no cache; the image is then built from the argument and not stored.
    std::shared_ptr<MarkerImage> resolved = cache != nullptr ? cache->getStoredImage(identifier) : nullptr;
    // With nothing stored and no image given, resolved stays null and the popup still gets the new
    // identifier, with a null image.
    if (!resolved && image != nullptr) {
      resolved = MarkerImage::fromImage(*image);
      // The cache keeps it only for an entry that is waiting for its image.
      if (resolved && cache != nullptr) cache->storeImage(identifier, resolved);
    }
    // The move empties resolved, so storing it in the cache has to come first.
    m.setReuseIdentifierAndImage(identifier, std::move(resolved));
  });
}

bool QELMap_MarkerPopup_ReuseIdentifierAndViewImage(void* handle, const std::string& identifier, void* userData,
                                                    QELImageProvider provider) {
  return pointedImage<MarkerPopup>(handle, identifier, userData, provider);
}

// Size, anchor and offset of a popup view are kept in the icon size, icon anchor and text offset
// of the marker, so these three setters use the names a point uses for its icon and label.
bool QELMap_MarkerPopup_SetViewSize(void* handle, float width, float height) {
  return popup(handle, [&](MarkerPopup& m) { m.setIconSize(width, height); });
}

bool QELMap_MarkerPopup_SetViewAnchor(void* handle, float x, float y) {
  return popup(handle, [&](MarkerPopup& m) { m.setIconAnchor(x, y); });
}

bool QELMap_MarkerPopup_SetViewOffset(void* handle, float x, float y) {
  return popup(handle, [&](MarkerPopup& m) { m.setTextOffset(x, y); });
}

// Both flags travel in one call, so the marker sees them change together.
bool QELMap_MarkerPopup_SetInsideScreen(void* handle, bool insideScreen, bool insideScreenOnetime) {
  return popup(handle, [&](MarkerPopup& m) { m.setInsideScreen(insideScreen, insideScreenOnetime); });
}

bool QELMap_MarkerPopup_SetRotation(void* handle, float degrees) {
  return popup(handle, [&](MarkerPopup& m) { m.setRotation(degrees); });
}

bool QELMap_MarkerPopup_SetScale(void* handle, float scale) {
  return popup(handle, [&](MarkerPopup& m) { m.setScale(scale); });
}

bool QELMap_MarkerPopup_SetAltitude(void* handle, float metres) {
  return popup(handle, [&](MarkerPopup& m) { m.setAltitude(metres); });
}

bool QELMap_MarkerPopup_SetAlpha(void* handle, float alpha) {
  return popup(handle, [&](MarkerPopup& m) { m.setAlpha(alpha); });
}

bool QELMap_MarkerPopup_SetAnimationEnabled(void* handle, bool enabled) {
  return popup(handle, [&](MarkerPopup& m) { m.setAnimationEnabled(enabled); });
}

bool QELMap_MarkerPopup_SetOverlapTestEnabled(void* handle, bool enabled) {
  return popup(handle, [&](MarkerPopup& m) { m.setOverlapTestEnabled(enabled); });
}

bool QELMap_MarkerPopup_SetPerspectiveEnabled(void* handle, bool enabled) {
  return popup(handle, [&](MarkerPopup& m) { m.setPerspectiveEnabled(enabled); });
}

bool QELMap_MarkerPopup_SetCoverPoi(void* handle, bool cover) {
  return popup(handle, [&](MarkerPopup& m) { m.setCoverPoi(cover); });
}

bool QELMap_MarkerPopup_SetGrade(void* handle, int grade) {
  return popup(handle, [&](MarkerPopup& m) { m.setGrade(grade); });
}

// The view bitmap takes the place of the icon here too, which is why this sets the icon scale
// flag.
bool QELMap_MarkerPopup_SetBlockViewBitmapScale(void* handle, bool block) {
  return popup(handle, [&](MarkerPopup& m) { m.setBlockIconScale(block); });
}

}  // namespace qel
