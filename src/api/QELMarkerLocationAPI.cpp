// The own-location marker: Add and its setters.
#include <memory>
#include <string>
#include <utility>

#include "MapEngine/Marker/MarkerLocation.h"
#include "api/MarkerAdd.h"
#include "api/MarkerHandle.h"
#include "qel/QELMarkerAPI.h"

namespace qel {

using api::markerImageCache;
using api::resolveImage;
using api::resolveWithProvider;
using api::withMarker;

namespace {

// Adds the own-location marker and changes it later through its handle. Add fills the engine's
// options from the caller's record, with a flat and a tilted icon resolved separately. The setters
// go through location(), which ties withMarker to MarkerLocation. Add and SetGuideStyle share
// guideStyle(), so a new guide field has to be converted in that one place.
LocationGuideStyle guideStyle(const QELMarkerLocationOptions::LocationGuideStyle& in) {
  LocationGuideStyle out;
  out.fillColor = in.fillColor;
  out.strokeColor = in.strokeColor;
  out.strokeWidth = in.strokeWidth;
  out.lineWidth = in.lineWidth;
  // Exactly four dash entries are copied, so both structures need room for four.
  for (int i = 0; i < 4; ++i) out.dash[i] = in.lineDash[i];
  return out;
}

// Fixes the marker class once for the setters below, so none of them can name a different class by
// mistake.
template <typename F>
bool location(void* handle, F&& call) {
  return withMarker<MarkerLocation>(handle, std::forward<F>(call));
}

}  // namespace

bool QELMap_Marker_AddLocation(void* view, const QELMarkerLocationOptions& in, void*& handle) {
  return api::addMarker<MarkerLocation, MarkerLocationOptions>(
      view, handle, [&](MarkerLocationOptions& o, MarkerImageCache* cache) {
        api::copyHeader(in, o);
        o.position = in.position;
        // The two icons are looked up apart: one may come from the cache and the other from the
        // record. One that resolves to null does not make this lambda refuse the marker.
        o.icon = resolveImage(cache, in.iconReuseIdentifier, in.icon);
        o.tiltIcon = resolveImage(cache, in.icon3DReuseIdentifier, in.icon3D);
        o.iconReuseIdentifier = in.iconReuseIdentifier;
        o.tiltIconReuseIdentifier = in.icon3DReuseIdentifier;
        o.iconSize = {in.iconWidth, in.iconHeight};
        o.bearing = in.bearing;
        o.showGuide = in.showGuide;
        o.guideStyle = guideStyle(in.guideStyle);
        o.renderMode = in.renderMode;
        // Only the path strings are copied here. This lambda neither opens nor checks the files.
        o.modelPath = in.object3D.path;
        o.modelTexturePath = in.object3D.texturePath;
        return true;
      });
}

bool QELMap_MarkerLocation_SetPosition(void* handle, const Vector2<double>& position) {
  return location(handle, [&](MarkerLocation& m) { m.setPosition(position.x, position.y); });
}

bool QELMap_MarkerLocation_SetBearing(void* handle, float bearing) {
  return location(handle, [&](MarkerLocation& m) { m.setBearing(bearing); });
}

bool QELMap_MarkerLocation_SetIconSize(void* handle, float width, float height) {
  return location(handle, [&](MarkerLocation& m) { m.setIconSize(width, height); });
}

// One provider serves both icons, told apart by identifier and user data. Both identifiers and
// both images go to the marker together, and an icon whose user data is null is passed as a null
// image, so a caller changing one icon has to supply the other as well.
bool QELMap_MarkerLocation_SetReuseIdentifierAndImage(void* handle, std::string iconIdentifier,
                                                      std::string icon3DIdentifier, void* iconUserData,
                                                      void* icon3DUserData, QELImageProvider provider) {
  return location(handle, [&](MarkerLocation& m) {
    MarkerImageCache* cache = markerImageCache(m);
    std::shared_ptr<MarkerImage> icon = resolveWithProvider(cache, iconIdentifier, iconUserData, provider);
    std::shared_ptr<MarkerImage> icon3D = resolveWithProvider(cache, icon3DIdentifier, icon3DUserData, provider);
    m.setReuseIdentifierAndImage(iconIdentifier, icon3DIdentifier, std::move(icon), std::move(icon3D));
  });
}

bool QELMap_MarkerLocation_SetObect3D(void* handle, const QELObect3DInfo& info) {
  return location(handle, [&](MarkerLocation& m) { m.setObect3D(info.path, info.texturePath); });
}

bool QELMap_MarkerLocation_SetShowGuide(void* handle, bool show) {
  return location(handle, [&](MarkerLocation& m) { m.setShowGuide(show); });
}

// Replaces the style as a whole, so the caller has to fill every field and not just the changed
// ones.
bool QELMap_MarkerLocation_SetGuideStyle(void* handle, const QELMarkerLocationOptions::LocationGuideStyle& style) {
  return location(handle, [&](MarkerLocation& m) { m.setGuideStyle(guideStyle(style)); });
}

bool QELMap_MarkerLocation_SetRenderMode(void* handle, eMarkerLocationRenderMode mode) {
  return location(handle, [&](MarkerLocation& m) { m.setRenderMode(mode); });
}

}  // namespace qel
