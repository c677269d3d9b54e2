/*
 * Turns mask records into items and keeps them in two containers: a list that fixes the draw order
 * and a name index of iterators into that list. Edits after construction take the manager mutex,
 * change both containers together or the outside colour, and call notifyChanged only if something
 * really changed. Drawing is left to the render group created here, which reaches the frame
 * requests through a raw pointer to the Impl.
 */
#include "MapEngine/Marker/MarkerMask.h"

#include "MapEngine/MapViewEngine/MapEngineContext.h"
#include "MapEngine/Marker/CircleMaskItem.h"
#include "MapEngine/Marker/MarkerManager.h"
#include "MapEngine/Marker/MaskRenderGroup.h"
#include "MapEngine/Marker/PolygonMaskItem.h"
#include "MapEngine/Resource/RendererObserverDelegate.h"

namespace qel {

MarkerMask::Impl::Impl(std::shared_ptr<RendererObserverDelegate> observer) : renderObserver(std::move(observer)) {}

void MarkerMask::Impl::onRenderDataChanged() {
  changes.fetch_add(1);
  if (renderObserver) renderObserver->requestRender();
}

namespace {
// Null options become defaults, so optionsAs has an object to refer to.
std::unique_ptr<MarkerMaskOptions> takeOptions(std::unique_ptr<MarkerMaskOptions> options) {
  return options ? std::move(options) : std::make_unique<MarkerMaskOptions>();
}
}  // namespace

MarkerMask::MarkerMask(MarkerManager* manager, std::unique_ptr<MarkerMaskOptions> markerOptions)
    : Marker(manager, kMask, takeOptions(std::move(markerOptions))) {
  MapEngineContext* context = getEngineContext();
  // Without an engine context the Impl has no observer: changes are counted but no frame is
  // requested.
  impl = std::make_unique<Impl>(context ? context->getRendererObserver() : nullptr);
  auto& records = optionsAs<MarkerMaskOptions>().maskOptions;
  for (const QELMaskOptions* record : records) {
    if (record) appendItem(makeItem(*record));
  }
  // The items hold copies, so the pointers can go before the caller frees the records.
  records.clear();
}

MarkerMask::~MarkerMask() {
  // The render objects detach their background work before the observer goes.
  destroyRenderObject();
  // The index goes first because its iterators point into the list.
  maskItemsByName.clear();
  maskItems.clear();
  impl.reset();
}

// The type tag and the dynamic type must agree; otherwise the result is null, which appendItem
// rejects.
std::unique_ptr<MaskItem> MarkerMask::makeItem(const QELMaskOptions& record) {
  if (record.type == QELMaskOptions::kCircle) {
    if (const auto* circle = dynamic_cast<const QELMaskCircleOptions*>(&record)) {
      return std::make_unique<CircleMaskItem>(this, std::make_unique<QELMaskCircleOptions>(*circle));
    }
  } else if (record.type == QELMaskOptions::kPolygon) {
    if (const auto* polygon = dynamic_cast<const QELMaskPolygonOptions*>(&record)) {
      return std::make_unique<PolygonMaskItem>(this, std::make_unique<QELMaskPolygonOptions>(*polygon));
    }
  }
  return nullptr;
}

bool MarkerMask::appendItem(std::unique_ptr<MaskItem> item) {
  if (!item) return false;
  const std::string& name = item->getOptions().name;
  if (maskItemsByName.count(name)) return false;
  // List iterators survive other insertions and erasures, so the index stays valid. Records named
  // a, b, a leave a, b: the first one wins.
  maskItems.emplace_back(name, std::move(item));
  maskItemsByName.emplace(maskItems.back().first, std::prev(maskItems.end()));
  return true;
}

std::unique_ptr<MarkerRenderObjectData> MarkerMask::createRenderObject(ViewContext*) {
  return std::make_unique<MaskRenderGroup>(impl.get());
}

// The lock ends on return, so the pointer is good only until the item is removed; hold the manager
// mutex while using it.
MaskItem* MarkerMask::findMaskItem(const std::string& name) {
  std::lock_guard<std::recursive_mutex> lock(mutex());
  auto it = maskItemsByName.find(name);
  return it == maskItemsByName.end() ? nullptr : it->second->second.get();
}

void MarkerMask::addMask(const QELMaskOptions& record) {
  std::lock_guard<std::recursive_mutex> lock(mutex());
  // Checked before makeItem to spare copying a record whose name is taken.
  if (maskItemsByName.count(record.name)) return;
  if (appendItem(makeItem(record))) notifyChanged();
}

void MarkerMask::removeMask(const std::string& name) {
  std::lock_guard<std::recursive_mutex> lock(mutex());
  auto it = maskItemsByName.find(name);
  if (it == maskItemsByName.end()) return;
  // Copied out first, since erasing the index entry destroys the stored iterator.
  ItemList::iterator node = it->second;
  maskItemsByName.erase(it);
  maskItems.erase(node);
  notifyChanged();
}

void MarkerMask::setOutsideColor(const Color<unsigned char>& color) {
  std::lock_guard<std::recursive_mutex> lock(mutex());
  Color<unsigned char>& field = optionsAs<MarkerMaskOptions>().outsideColor;
  if (field == color) return;
  field = color;
  notifyChanged();
}

}  // namespace qel
