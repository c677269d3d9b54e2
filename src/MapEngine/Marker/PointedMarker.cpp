/*
 * Carries a marker's option changes over to the POI object that shows it. Setters store a value
 * under the marker's mutex, raise a change flag where the POI object has to follow, and notify.
 * The render object's synchronize() reads those flags, then creates, updates or just moves its POI
 * object, hands the icon image to the image cache, and clears the flags. Drawing, preparing and
 * screen bounds work on that POI object and do nothing, or give an empty result, while there is
 * none.
 */
#include "MapEngine/Marker/PointedMarker.h"

#include "MapEngine/MapViewEngine/MapEngineContext.h"
#include "MapEngine/MapViewEngine/ViewRenderState.h"
#include "MapEngine/Marker/MarkerImage.h"
#include "MapEngine/Marker/MarkerImageCache.h"
#include "MapEngine/Marker/MarkerManager.h"
#include "MapEngine/ServiceLayer/POIObjectData.h"
#include "base/Log.h"

namespace qel {

namespace {
const char* const kSourcePath = "src/MapEngine/Marker/PointedMarker";
}

// Null options are replaced by default ones, so pointedOptions() has an object of the right type
// to refer to.
PointedMarker::PointedMarker(MarkerManager* manager, std::unique_ptr<PointedMarkerOptions> markerOptions,
                             int32_t markerKind)
    : Marker(manager, markerKind,
             markerOptions ? std::unique_ptr<MarkerOptions>(std::move(markerOptions))
                           : std::make_unique<PointedMarkerOptions>()) {
  position = pointedOptions().position;
}

// The test runs against the POI object, so a marker that has not been synchronized yet, or whose
// render object was released, is not hit.
bool PointedMarker::hitTest(ViewContext*, int32_t x, int32_t y) {
  POIObjectData* object = getPoiObject();
  return object && object->hitTest(static_cast<float>(x), static_cast<float>(y));
}

bool PointedMarker::intersects(const MarkerBounds& r) const {
  return r.minX <= position.x && position.x <= r.maxX && r.minY <= position.y && position.y <= r.maxY;
}

// The cast is unchecked: the render object attached to this marker must be a
// PointedMarkerRenderObjectData.
POIObjectData* PointedMarker::getPoiObject() const {
  auto* ro = static_cast<PointedMarkerRenderObjectData*>(getRenderObject());
  return ro ? ro->getPoiObject() : nullptr;
}

// Raises moved instead of needsUpdate, which lets synchronize() take the movePoiObject() path. The
// position is kept twice, in the options and in the member that intersects() reads, so both must
// change together.
void PointedMarker::setPosition(double x, double y) {
  std::lock_guard<std::recursive_mutex> lock(mutex());
  const Vector2<double> p(x, y);
  if (pointed().position == p) return;
  pointed().position = p;
  position = p;
  moved = true;
  notifyChanged();
}

// Passing needsUpdate makes the next synchronize() run updatePoiObject(). An equal value returns
// early in setField(), with neither flag nor notification.
void PointedMarker::setIconSize(float w, float h) { setField(pointed().iconSize, Vector2<float>(w, h), &needsUpdate); }
void PointedMarker::setIconAnchor(float x, float y) {
  setField(pointed().iconAnchor, Vector2<float>(x, y), &needsUpdate);
}
void PointedMarker::setTextOffset(float x, float y) {
  setField(pointed().textOffset, Vector2<float>(x, y), &needsUpdate);
}
void PointedMarker::setRotation(float value) { setField(pointed().rotation, value, &needsUpdate); }
void PointedMarker::setAnimationEnabled(bool value) { setField(pointed().animationEnabled, value, &needsUpdate); }
void PointedMarker::setOverlapTestEnabled(bool value) { setField(pointed().overlapTestEnabled, value, &needsUpdate); }
void PointedMarker::setOverlapAllowOption(int32_t value) {
  setField(pointed().overlapAllowOption, value, &needsUpdate);
}
void PointedMarker::setPerspectiveEnabled(bool value) { setField(pointed().perspectiveEnabled, value, &needsUpdate); }
void PointedMarker::setScale(float value) { setField(pointed().scale, value, &needsUpdate); }
// These four pass no flag because synchronize() copies their values into the render object on each
// run; the notification is enough.
void PointedMarker::setCoverPoi(bool value) { setField(pointed().coverPoi, value, nullptr); }
void PointedMarker::setGrade(int32_t value) { setField(pointed().grade, value, nullptr); }
void PointedMarker::setBlockIconScale(bool value) { setField(pointed().blockIconScale, value, nullptr); }
void PointedMarker::setBlockLabelScale(bool value) { setField(pointed().blockLabelScale, value, nullptr); }

// Does not compare with the old values, so passing the same identifier and image again still
// triggers an update and an upload.
void PointedMarker::setReuseIdentifierAndImage(const std::string& identifier, std::shared_ptr<MarkerImage> image) {
  std::lock_guard<std::recursive_mutex> lock(mutex());
  pointed().reuseIdentifier = identifier;
  pointed().image = std::move(image);
  needsUpdate = true;
  imageChanged = true;
  notifyChanged();
}

PointedMarkerRenderObjectData::PointedMarkerRenderObjectData(MapEngineContext* context) : engineContext(context) {}

PointedMarkerRenderObjectData::~PointedMarkerRenderObjectData() {
  // The POI object is expected to be gone by now through releaseGL(). If it is not, that is logged
  // and the object is released here, which then needs the GL context.
  if (poiObject) {
    logAssertion(kSourcePath, "~PointedMarkerRenderObjectData", 25);
    destroyPoiObject();
  }
  if (MarkerImageCache* cache = imageCache()) cache->releaseOwnedUpload(this);
  // imageHold gives the identifier's reference back as it goes.
}

MarkerImageCache* PointedMarkerRenderObjectData::imageCache() const {
  return engineContext ? engineContext->getMarkerImageCache() : nullptr;
}

float PointedMarkerRenderObjectData::densityScale() const {
  ViewRenderState* state = engineContext ? engineContext->getRenderState() : nullptr;
  return state ? state->densityScale : 1.0f;
}

std::unique_ptr<POIObjectData> PointedMarkerRenderObjectData::newPoiObject(PointedMarker& marker,
                                                                           uint32_t elementMode) const {
  MarkerManager* manager = marker.getManager();
  // The manager's holder may be shared only when it stands for the same engine context as this
  // render object; otherwise the POI object is created from this object's own context.
  if (!engineContext || !manager || manager->getEngineContext() != engineContext)
    return POIObjectData::create(engineContext, elementMode);
  return std::make_unique<POIObjectData>(manager->getEngineHolder(), elementMode);
}

void PointedMarkerRenderObjectData::destroyPoiObject() {
  if (!poiObject) return;
  poiObject->releaseGL();
  // Texture-book images of a marker icon belong to the image cache (by
  // identifier or as this object's own upload), never to the POI object.
  if (poiObject->icon) poiObject->icon->setImageCodes(std::string(), std::string());
  poiObject.reset();
}

// Keeps the identifier's hold. The next synchronize() finds no POI object, so it builds one and
// uploads the image again even if no change flag is set.
void PointedMarkerRenderObjectData::releaseGL() {
  destroyPoiObject();
  if (MarkerImageCache* cache = imageCache()) cache->releaseOwnedUpload(this);
}

void PointedMarkerRenderObjectData::draw(ViewContext* view) {
  if (poiObject) poiObject->draw(view);
}

void PointedMarkerRenderObjectData::prepare(ViewContext* view, int32_t) {
  if (poiObject) poiObject->prepare(view);
}

ScreenBounds PointedMarkerRenderObjectData::getScreenRect() const {
  if (poiObject && poiObject->isValid()) return poiObject->getScreenRect();
  return noScreenRect();
}

Vector2<float> PointedMarkerRenderObjectData::getIconAnchor(ViewContext*, ScreenBoxGrid&) {
  if (poiObject && poiObject->icon) return poiObject->icon->getAnchor();
  return Vector2<float>(0.0f, 0.0f);
}

void PointedMarkerRenderObjectData::synchronize(Marker& base) {
  auto& marker = static_cast<PointedMarker&>(base);
  const PointedMarkerOptions& o = marker.pointedOptions();
  // Destroying the object first sends this same run into the creation branch below, so the
  // replacement is built at once.
  if (marker.recreatePoi) {
    destroyPoiObject();
    marker.recreatePoi = false;
  }
  coverPoi = o.coverPoi;
  overlapTestEnabled = o.overlapTestEnabled;
  grade = static_cast<float>(o.grade);
  blockIconScale = o.blockIconScale;
  blockLabelScale = o.blockLabelScale;
  // The identifier changes only with the image; the first synchronisation takes it.
  if ((marker.imageChanged || !identifierTaken) && o.reuseIdentifier != imageHold.id())
    imageHold.moveTo(imageCache(), o.reuseIdentifier, o.image);
  // From here on the identifiers are compared only after an image change, not on each
  // synchronization.
  identifierTaken = true;
  if (poiObject) {
    // needsUpdate takes precedence: after setPosition() and setScale() both flags are set, and one
    // full update covers the move as well.
    if (marker.needsUpdate) {
      updatePoiObject(marker, *poiObject);
    } else if (marker.moved) {
      movePoiObject(marker, *poiObject);
    }
    // Handled apart from needsUpdate because a changed image also needs an upload. The flag is
    // cleared even when there is no icon or a style icon is used.
    if (marker.imageChanged) {
      if (poiObject->icon && !o.useStyleIcon) addImageToTextureBook(marker);
      marker.imageChanged = false;
    }
  } else {
    // If creation gives null, the next run tries again, and the upload that follows a creation
    // does not depend on imageChanged.
    poiObject = createPoiObject(marker);
    // A style icon comes from the style's resource packages: there is no
    // host image to put in the texture book.
    if (poiObject && poiObject->icon && !o.useStyleIcon) addImageToTextureBook(marker);
    marker.imageChanged = false;
  }
  MarkerRenderObjectData::synchronize(base);
  marker.needsUpdate = false;
  marker.moved = false;
}

void PointedMarkerRenderObjectData::prefetchSync() const {
  if (const POIObjectData* object = poiObject.get()) object->prefetchMove();
}

void PointedMarkerRenderObjectData::addImageToTextureBook(PointedMarker& marker) {
  const PointedMarkerOptions& o = marker.pointedOptions();
  if (!o.image) {
    logAssertion(kSourcePath, "addImageToTextureBook", 104);
    return;
  }
  MarkerImageCache* cache = imageCache();
  if (!cache || !poiObject || !poiObject->icon) return;
  // Passing this marks the owner under which releaseOwnedUpload() later gives back an upload made
  // for this object alone.
  const MarkerTextureRef ref = cache->uploadImage(o.reuseIdentifier, o.image, this);
  POIIcon& icon = *poiObject->icon;
  // The anchor, offset and texture set below replace what the style gave the icon, so the elements
  // no longer count as styled.
  elementsStyled = false;
  icon.setAnchor(o.iconAnchor);
  icon.setOffset(o.textOffset);
  icon.setTextureRegions(ref.slot, ref.rect, o.image->premultiplied != 0, true);
  // Records where the image lies in the texture book. destroyPoiObject() blanks these codes again
  // before the icon goes, since the cache owns the image.
  icon.setImageCodes(ref.pageCode, ref.imageKey);
}

}  // namespace qel
