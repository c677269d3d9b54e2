/*
 * Shows a popup at a world point and chooses among its placements, each with its own image,
 * anchor, offset and size. The marker side stores the options and queues image references, which
 * synchronize later drains into cache holds. On the render side updatePoiObject fills the
 * placement geometry in pixels and addImageToTextureBook uploads the matching textures; both lists
 * follow the order of the options, so one index selects from both. getIconAnchor then tries the
 * placements one by one on the single POI icon, scores the resulting screen boxes and leaves the
 * chosen one applied.
 */
#include "MapEngine/Marker/MarkerPopup.h"

#include <algorithm>

#include "MapEngine/MapViewEngine/HitObjectType.h"
#include "MapEngine/MapViewEngine/MapEngineContext.h"
#include "MapEngine/MapViewEngine/STYLE_INFO.h"
#include "MapEngine/MapViewEngine/ViewContext.h"
#include "MapEngine/Marker/MarkerImage.h"
#include "MapEngine/Marker/ScreenBoxGrid.h"
#include "MapEngine/ServiceLayer/POIObjectData.h"
#include "MapEngine/ServiceLayer/PickerManager.h"
#include "MapEngine/ServiceLayer/PoiOwnerKind.h"
#include "qel/HitRecord.h"

namespace qel {

namespace {
// A placement must beat the best so far by more than this many square pixels.
constexpr float kPlacementMargin = 20.0f;

float area(const ScreenBounds& r) {
  const float w = r.maxX - r.minX, h = r.maxY - r.minY;
  // Both sides must be positive: boxes apart in both directions give two negative sides, and -5 *
  // -4 would pass for 20 square pixels of overlap.
  return (w > 0.0f && h > 0.0f) ? w * h : 0.0f;
}

ScreenBounds intersection(const ScreenBounds& a, const ScreenBounds& b) {
  // The fields are in the order minX, maxX, maxY, minY. Boxes that do not meet give a minimum
  // above its maximum, which area turns into 0.
  return ScreenBounds{std::max(a.minX, b.minX), std::min(a.maxX, b.maxX), std::min(a.maxY, b.maxY),
                      std::max(a.minY, b.minY)};
}
}  // namespace

MarkerPopup::MarkerPopup(MarkerManager* manager, std::unique_ptr<MarkerPopupOptions> markerOptions)
    : PointedMarker(manager, markerOptions ? std::move(markerOptions) : std::make_unique<MarkerPopupOptions>(),
                    kPopup) {
  // Initial placements are queued just as addPlacement does it, so their cache references are also
  // taken in synchronize.
  for (const PopupPlacement& p : popupOptions().placements) pendingImageOps.push_back({1, p.reuseIdentifier, p.image});
}

std::unique_ptr<MarkerRenderObjectData> MarkerPopup::createRenderObject(ViewContext*) {
  return std::make_unique<MarkerPopupRenderObjectData>(getEngineContext());
}

void MarkerPopup::onPicked(const Vector2<double>&, uint16_t x, uint16_t y) {
  POIObjectData* object = getPoiObject();
  const MarkerPopupOptions& o = popupOptions();
  // An application callback replaces the default handling: the picker is not told about the pick.
  if (o.onPick) {
    o.onPick(static_cast<uint32_t>(getId()), object);
    return;
  }
  const ScreenBounds r = object ? object->getScreenRect() : ScreenBounds();
  HitRecord record;
  record.objectType = kHitObjectMarker;
  record.properties["objectId"] = PropertyValue(static_cast<int32_t>(getId()));
  // The hit position is a fraction of the popup's screen box: x = 150 in a box from 100 to 300
  // gives 0.25.
  const float hx = (static_cast<float>(x) - r.minX) / (r.maxX - r.minX);
  const float hy = (static_cast<float>(y) - r.minY) / (r.maxY - r.minY);
  record.properties["hitPosX"] = PropertyValue(static_cast<double>(hx));
  record.properties["hitPosY"] = PropertyValue(static_cast<double>(hy));
  MapEngineContext* context = getEngineContext();
  if (PickerManager* picker = context ? context->getPickerManager() : nullptr) picker->showPopup(object, record);
}

void MarkerPopup::setAltitude(float value) { setField(optionsAs<MarkerPopupOptions>().altitude, value, &needsUpdate); }
void MarkerPopup::setAlpha(float value) { setField(optionsAs<MarkerPopupOptions>().alpha, value, &needsUpdate); }
void MarkerPopup::setRotation(float value) { setField(pointed().rotation, value, &needsUpdate); }

void MarkerPopup::setInsideScreen(bool first, bool once) {
  std::lock_guard<std::recursive_mutex> lock(mutex());
  // Changing the first value asks for a new POI object, changing the second only for an update.
  // createPoiObject calls updatePoiObject too, so both routes copy the two values to the render
  // object.
  setField(optionsAs<MarkerPopupOptions>().insideScreen, first, &recreatePoi);
  setField(optionsAs<MarkerPopupOptions>().insideScreenOnce, once, &needsUpdate);
}

void MarkerPopup::addPlacement(const PopupPlacement& placement) {
  std::lock_guard<std::recursive_mutex> lock(mutex());
  optionsAs<MarkerPopupOptions>().placements.push_back(placement);
  pendingImageOps.push_back({1, placement.reuseIdentifier, placement.image});
  notifyChanged();
}

MarkerPopupRenderObjectData::~MarkerPopupRenderObjectData() {
  releasePlacementTextures();
  // The pointed destructor then releases the POI object; placementHolds give
  // back the placement references.
}

void MarkerPopupRenderObjectData::releasePlacementTextures() {
  if (MarkerImageCache* cache = imageCache()) {
    // The address of each element is the key its upload was made under, so the elements must
    // outlive this call; the destructor therefore calls it from its body, before the members go.
    for (const uint8_t& owner : uploadOwners) cache->releaseOwnedUpload(&owner);
  }
  placementTextures.clear();
}

void MarkerPopupRenderObjectData::releaseGL() {
  releasePlacementTextures();
  PointedMarkerRenderObjectData::releaseGL();
}

void MarkerPopupRenderObjectData::synchronize(Marker& base) {
  auto& marker = static_cast<MarkerPopup&>(base);
  PointedMarkerRenderObjectData::synchronize(base);
  MarkerImageCache* cache = imageCache();
  while (!marker.pendingImageOps.empty()) {
    // Moved out first, because pop_front destroys the element.
    MarkerPopup::ImageOp op = std::move(marker.pendingImageOps.front());
    marker.pendingImageOps.pop_front();
    if (op.op == 1) {
      placementHolds.emplace_back();
      placementHolds.back().take(cache, op.reuseIdentifier, op.image);
    } else {
      // Removes one hold per operation: if two placements share an identifier, the other's
      // reference stays. An unknown identifier is ignored.
      auto held = std::find_if(placementHolds.begin(), placementHolds.end(),
                               [&](const MarkerImageHold& h) { return h.id() == op.reuseIdentifier; });
      if (held != placementHolds.end()) placementHolds.erase(held);
    }
  }
}

std::unique_ptr<POIObjectData> MarkerPopupRenderObjectData::createPoiObject(PointedMarker& marker) {
  std::unique_ptr<POIObjectData> object = newPoiObject(marker, POIObjectData::kIconOnly);
  object->ownerKind = kPoiOwnerMarker;
  object->poiId = static_cast<uint32_t>(marker.getId());
  updatePoiObject(marker, *object);
  return object;
}

void MarkerPopupRenderObjectData::updatePoiObject(PointedMarker& marker, POIObjectData& object) {
  const auto& o = static_cast<MarkerPopup&>(marker).popupOptions();
  object.setPosition(o.position);
  object.setAngle(o.rotation);
  object.animateFade = o.animationEnabled ? 1 : 0;
  object.setElementFlag(o.perspectiveEnabled);
  object.grade = o.grade;
  object.flag = o.touchable ? 1 : 0;
  object.setScale(o.scale);
  object.setOpacity(o.alpha);
  // These are working copies. getIconAnchor may clear insideScreen here without changing the
  // option, so the next update switches a one-time check on again.
  insideScreen = o.insideScreen;
  insideScreenOnce = o.insideScreenOnce;

  const float d = densityScale();
  // The three lists are refilled together and stay equally long. The textures are refilled
  // elsewhere, so their number can differ for a while. Offsets and sizes become pixels: 8 at scale
  // 2.5 is 20. Anchors are relative and are not scaled.
  placementAnchors.clear();
  placementOffsets.clear();
  placementSizes.clear();
  for (const PopupPlacement& p : o.placements) {
    placementAnchors.push_back(p.anchor);
    placementOffsets.emplace_back(p.offset.x * d, p.offset.y * d);
    placementSizes.emplace_back(p.size.x * d, p.size.y * d);
  }

  auto style = std::make_shared<STYLE_INFO>();
  if (o.useStyleIcon) {
    style->iconPackage = o.iconCode;
    style->iconName = o.iconName;
  }
  if (object.icon) {
    style->iconWidth = o.iconSize.x * d;
    style->iconHeight = o.iconSize.y * d;
    style->iconOffsetX = o.textOffset.x * d;
    style->iconOffsetY = o.textOffset.y * d;
  }
  style->keepUpright = false;
  style->iconScaleBlocked = o.blockIconScale;
  style->labelScaleBlocked = o.blockLabelScale;
  style->labelScaleWithIcon = false;
  object.setStyle(std::move(style));
}

void MarkerPopupRenderObjectData::addImageToTextureBook(PointedMarker& marker) {
  const auto& o = static_cast<MarkerPopup&>(marker).popupOptions();
  // Comes before the early returns, so the old uploads are given back even when nothing new is
  // uploaded.
  releasePlacementTextures();
  if (!poiObject || !poiObject->icon) return;
  if (o.placements.empty()) {
    PointedMarkerRenderObjectData::addImageToTextureBook(marker);
    return;
  }
  MarkerImageCache* cache = imageCache();
  if (!cache) return;
  while (uploadOwners.size() < o.placements.size()) uploadOwners.push_back(0);
  for (size_t i = 0; i < o.placements.size(); ++i) {
    const PopupPlacement& p = o.placements[i];
    PlacementTexture t;
    // A placement without an image still adds an empty entry; skipping it would shift the textures
    // against the anchors, offsets and sizes.
    if (p.image) {
      t.texture = cache->uploadImage(p.reuseIdentifier, p.image, &uploadOwners[i]);
      t.premultiplied = p.image->premultiplied != 0;
    }
    placementTextures.push_back(t);
  }
  applyPlacement(0);
}

void MarkerPopupRenderObjectData::applyPlacement(size_t i) {
  if (!poiObject || !poiObject->icon) return;
  // An index that either list lacks leaves the icon as it was.
  if (i >= placementAnchors.size() || i >= placementTextures.size()) return;
  POIIcon& icon = *poiObject->icon;
  icon.setAnchor(placementAnchors[i]);
  icon.setOffset(placementOffsets[i]);
  icon.setSize(placementSizes[i]);
  const PlacementTexture& t = placementTextures[i];
  icon.setTextureRegions(t.texture.slot, t.texture.rect, t.premultiplied, true);
  icon.setImageCodes(t.texture.pageCode, t.texture.imageKey);
}

Vector2<float> MarkerPopupRenderObjectData::getIconAnchor(ViewContext* view, ScreenBoxGrid& taken) {
  // Only placements with both geometry and a texture entry can be tried.
  const size_t count = std::min(placementAnchors.size(), placementTextures.size());
  auto finish = [&](size_t index) {
    // With the one-time option, the on-screen test ends after this choice and stays off until
    // updatePoiObject copies the option again.
    if (insideScreenOnce) insideScreen = false;
    return index < placementAnchors.size() ? placementAnchors[index] : Vector2<float>(0.0f, 0.0f);
  };
  if (count == 0) return PointedMarkerRenderObjectData::getIconAnchor(view, taken);
  if (count == 1) {
    applyPlacement(0);
    return finish(static_cast<size_t>(chosenPlacement));
  }
  const bool overlapTest = getOverlapTestEnabled();
  if (!insideScreen && !overlapTest) return finish(static_cast<size_t>(chosenPlacement));
  const float w = view ? static_cast<float>(view->getWidth()) : 0.0f;
  const float h = view ? static_cast<float>(view->getHeight()) : 0.0f;
  const ScreenBounds screen{0.0f, w, h, 0.0f};
  chosenPlacement = 0;
  float best = 0.0f;
  for (size_t i = 0; i < count; ++i) {
    applyPlacement(i);
    // The screen box depends on the placement just applied, so the layout must be redone before it
    // is read.
    if (poiObject) poiObject->updateLayout(view, 0);
    const ScreenBounds r = poiObject ? poiObject->getScreenRect() : ScreenBounds();
    float score = 0.0f;
    if (insideScreen) {
      if (r.minX >= 0.0f && r.maxX <= w && r.minY >= 0.0f && r.maxY <= h) {
        score = area(r);
        // Without the overlap test the first placement that fits entirely wins, so the order of
        // the options is an order of preference.
        if (!overlapTest) return finish(i);
      } else {
        score = area(intersection(r, screen));
      }
    }
    if (overlapTest) {
      // The first taken box it shares some area with counts.
      float a = 0.0f;
      taken.forEachNear(r, [&](size_t, const ScreenBounds& t) {
        a = area(intersection(r, t));
        return !(a > 0.0f);
      });
      // With the on-screen test off, the first placement free of overlap is enough.
      if (a == 0.0f && !insideScreen) return finish(i);
      score -= a;
    }
    // A box of 100 by 50 fully on screen that shares 30 by 20 with a taken one scores 5000 - 600 =
    // 4400. It replaces a best of 4300 but not one of 4385, as 4380 is less. The margin keeps near
    // ties with the earlier placement. As best starts at 0, placement 0 stays unless some score
    // exceeds 20.
    if (best < score - kPlacementMargin) {
      chosenPlacement = static_cast<int32_t>(i);
      best = score;
    }
  }
  // The loop leaves the icon on the last placement it tried, so the chosen one has to be applied
  // again.
  applyPlacement(static_cast<size_t>(chosenPlacement));
  return finish(static_cast<size_t>(chosenPlacement));
}

}  // namespace qel
