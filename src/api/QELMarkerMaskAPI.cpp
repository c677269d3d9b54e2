// Mask markers: Add, their setters and the setters of their named items.
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "MapEngine/Marker/CircleMaskItem.h"
#include "MapEngine/Marker/MarkerMask.h"
#include "MapEngine/Marker/PolygonMaskItem.h"
#include "api/MarkerAdd.h"
#include "api/MarkerHandle.h"
#include "qel/QELMarkerAPI.h"

namespace qel {

using api::withMarker;

namespace {

// A copy of an item record of a known kind, its ring closed and made
// counter-clockwise; null for any other record.
std::unique_ptr<QELMaskOptions> convertItem(const QELMaskOptions* record) {
  // Adds mask markers and changes both the marker and the items inside it. Item records go through
  // convertItem, so the engine is given a normalised copy and the caller's record is not altered.
  // Calls for the whole marker use withMarker, while calls for one item use withMaskItem, which
  // finds it by id and checks its class first. An id that is unknown, or that belongs to an item
  // of the other kind, therefore gives false and changes nothing.
  if (record == nullptr) return nullptr;
  if (record->type == QELMaskOptions::kPolygon) {
    // The type tag alone does not prove the class. The cast makes a record that carries the tag
    // but is no polygon record end as null, where a static cast would read fields that are not
    // there.
    const auto* polygon = dynamic_cast<const QELMaskPolygonOptions*>(record);
    if (polygon == nullptr) return nullptr;
    // The record is const and belongs to the caller, so the ring is closed and turned in a copy.
    auto copy = std::make_unique<QELMaskPolygonOptions>(*polygon);
    api::normalizeMaskRing(copy->points);
    return copy;
  }
  if (record->type == QELMaskOptions::kCircle) {
    const auto* circle = dynamic_cast<const QELMaskCircleOptions*>(record);
    if (circle == nullptr) return nullptr;
    return std::make_unique<QELMaskCircleOptions>(*circle);
  }
  return nullptr;
}

// Runs call(item) on the named item of class Item of the handle's mask
// marker, under the manager's mutex; false without such an item.
template <typename Item, typename F>
bool withMaskItem(void* handle, const std::string& id, F&& call) {
  return api::guarded("mask item call", [&] {
    std::shared_ptr<Marker> marker = api::lockMarker(handle);
    // The cast turns a null pointer into null, so the one test below covers both a handle without
    // a marker and a marker of another kind.
    auto* mask = dynamic_cast<MarkerMask*>(marker.get());
    if (mask == nullptr) return false;
    std::lock_guard<std::recursive_mutex> lock(mask->getMutex());
    // Tested only once the lock is held: QELMap_Marker_Remove takes the same mutex, so the marker
    // may have lost its manager while this call was waiting.
    if (mask->getManager() == nullptr) return false;
    // The item is not owned here, so the pointer is used only while the lock is held.
    auto* item = dynamic_cast<Item*>(mask->findMaskItem(id));
    if (item == nullptr) return false;
    call(*item);
    return true;
  });
}

}  // namespace

// Records that cannot be converted are left out without failing the Add: three records of which
// one is null give two items, and an empty list is accepted too.
bool QELMap_Marker_AddMask(void* view, const QELMarkerMaskOptions& in, void*& handle) {
  // The converted records live until the marker has made its items.
  std::vector<std::unique_ptr<QELMaskOptions>> items;
  return api::addMarker<MarkerMask, MarkerMaskOptions>(view, handle, [&](MarkerMaskOptions& o, MarkerImageCache*) {
    api::copyHeader(in, o);
    o.outsideColor = in.outsideColor;
    for (const QELMaskOptions* record : in.masks) {
      if (auto item = convertItem(record)) {
        // The plain pointer is taken before the move. Moving the unique_ptr leaves the object at
        // the same address, so the pointer stays valid, also when items grows and moves its
        // elements.
        o.maskOptions.push_back(item.get());
        items.push_back(std::move(item));
      }
    }
    return true;
  });
}

bool QELMap_MarkerMask_SetOutsideColor(void* handle, const Color<unsigned char>& color) {
  return withMarker<MarkerMask>(handle, [&](MarkerMask& m) { m.setOutsideColor(color); });
}

bool QELMap_MarkerMask_AddMask(void* handle, const QELMaskOptions& record) {
  // The copy is made inside the guard, so that no allocation failure leaves the API.
  return api::guarded("mask add", [&] {
    std::unique_ptr<QELMaskOptions> item = convertItem(&record);
    // A record of unknown kind is refused before the marker is looked up.
    if (!item) return false;
    // An id the marker already holds leaves its item as it is.
    return withMarker<MarkerMask>(handle, [&](MarkerMask& m) { m.addMask(*item); });
  });
}

// The result tells whether a mask marker was reached, not whether it held an item with this id.
bool QELMap_MarkerMask_RemoveMask(void* handle, const std::string& id) {
  return withMarker<MarkerMask>(handle, [&](MarkerMask& m) { m.removeMask(id); });
}

// The points are taken by value, so they can be normalised in place and moved into the item while
// the caller's own vector stays as it was.
bool QELMap_MarkerMaskPolygon_SetPoints(void* handle, const std::string& id, std::vector<Vector2<double>> points) {
  return withMaskItem<PolygonMaskItem>(handle, id, [&](PolygonMaskItem& i) {
    // Gives the ring the same form as on Add, so the item gets a closed, counter-clockwise ring
    // either way. An open triangle of three points arrives as four, and an empty list stays empty.
    api::normalizeMaskRing(points);
    i.setPoints(std::move(points));
  });
}

bool QELMap_MarkerMaskPolygon_SetStrokeColor(void* handle, const std::string& id, const Color<unsigned char>& color) {
  return withMaskItem<PolygonMaskItem>(handle, id, [&](PolygonMaskItem& i) { i.setStrokeColor(color); });
}

bool QELMap_MarkerMaskPolygon_SetStrokeWidth(void* handle, const std::string& id, float width) {
  return withMaskItem<PolygonMaskItem>(handle, id, [&](PolygonMaskItem& i) { i.setStrokeWidth(width); });
}

bool QELMap_MarkerMaskPolygon_SetWithSpline(void* handle, const std::string& id, bool spline) {
  return withMaskItem<PolygonMaskItem>(handle, id, [&](PolygonMaskItem& i) { i.setWithSpline(spline); });
}

bool QELMap_MarkerMaskPolygon_SetInnerGlowColor(void* handle, const std::string& id,
                                                const Color<unsigned char>& color) {
  return withMaskItem<PolygonMaskItem>(handle, id, [&](PolygonMaskItem& i) { i.setInnerGlowColor(color); });
}

// The size is handed on without conversion; a size in metres has its own setter below.
bool QELMap_MarkerMaskPolygon_SetInnerGlowSizeDp(void* handle, const std::string& id, float size) {
  return withMaskItem<PolygonMaskItem>(handle, id, [&](PolygonMaskItem& i) { i.setInnerGlowSizeDp(size); });
}

bool QELMap_MarkerMaskPolygon_SetInnerGlowSizeMeter(void* handle, const std::string& id, float size) {
  return withMaskItem<PolygonMaskItem>(handle, id, [&](PolygonMaskItem& i) { i.setInnerGlowSizeMeter(size); });
}

bool QELMap_MarkerMaskPolygon_SetInnerGlowAlpha(void* handle, const std::string& id, float start, float end) {
  return withMaskItem<PolygonMaskItem>(handle, id, [&](PolygonMaskItem& i) { i.setInnerGlowAlpha(start, end); });
}

bool QELMap_MarkerMaskCircle_SetPosition(void* handle, const std::string& id, const Vector2<double>& position) {
  return withMaskItem<CircleMaskItem>(handle, id, [&](CircleMaskItem& i) { i.setPosition(position); });
}

bool QELMap_MarkerMaskCircle_SetRadius(void* handle, const std::string& id, float radius) {
  return withMaskItem<CircleMaskItem>(handle, id, [&](CircleMaskItem& i) { i.setRadius(radius); });
}

bool QELMap_MarkerMaskCircle_SetFillColor(void* handle, const std::string& id, const Color<unsigned char>& color) {
  return withMaskItem<CircleMaskItem>(handle, id, [&](CircleMaskItem& i) { i.setFillColor(color); });
}

// The stops are moved into the item only once it has been found. Otherwise the by-value copy is
// dropped and the caller just gets false.
bool QELMap_MarkerMaskCircle_SetFillGradient(void* handle, const std::string& id,
                                             std::vector<QELGradientStop> gradient) {
  return withMaskItem<CircleMaskItem>(handle, id,
                                      [&](CircleMaskItem& i) { i.setFillGradient(std::move(gradient)); });
}

}  // namespace qel
