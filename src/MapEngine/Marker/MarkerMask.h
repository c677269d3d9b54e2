// A mask marker: paints an outside colour over the whole view except inside
// its named items (discs and polygons), each of which draws its own inside
// decoration. Items are kept in insertion order, which is their draw order;
// the render group draws them through the stencil buffer.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "MapEngine/Marker/Marker.h"
#include "MapEngine/Marker/MarkerRenderObjectDataObserver.h"
#include "MapEngine/Marker/MaskItem.h"
#include "qel/QELMaskOptions.h"
#include "qel/Color.h"

namespace qel {

class RendererObserverDelegate;

class MarkerMaskOptions : public MarkerOptions {
 public:
  // Records handed over at creation; not owned (the caller frees them).
  std::vector<QELMaskOptions*> maskOptions;
  Color<unsigned char> outsideColor{0, 0, 0, 0};
};

class MarkerMask : public Marker {
 public:
  using ItemList = std::list<std::pair<std::string, std::unique_ptr<MaskItem>>>;

  // Background results of the item render objects ask for a frame through it.
  class Impl : public MarkerRenderObjectDataObserver {
   public:
    explicit Impl(std::shared_ptr<RendererObserverDelegate> renderObserver);
    // Asks the host for a frame. It takes no marker lock: a worker calls it while
    // holding its task's mutex, which the render thread takes under the manager
    // mutex when it drops tasks.
    void onRenderDataChanged() override;
    int32_t changeCount() const { return changes.load(); }

   private:
    std::shared_ptr<RendererObserverDelegate> renderObserver;
    std::atomic<int32_t> changes{0};
  };

  // Makes one item per record of the options (records of an unknown type and
  // repeated names are skipped) and empties the options' record list.
  MarkerMask(MarkerManager* manager, std::unique_ptr<MarkerMaskOptions> options);
  ~MarkerMask() override;

  // A mask covers the whole view.
  bool intersects(const MarkerBounds&) const override { return true; }
  std::unique_ptr<MarkerRenderObjectData> createRenderObject(ViewContext* view) override;

  // Null when the name is absent.
  MaskItem* findMaskItem(const std::string& name);
  // A present name or an unknown type changes nothing.
  void addMask(const QELMaskOptions& record);
  void removeMask(const std::string& name);
  void setOutsideColor(const Color<unsigned char>& color);

  // The caller holds the manager mutex.
  const ItemList& getMaskItems() const { return maskItems; }
  const MarkerMaskOptions& maskOptions() const { return optionsAs<MarkerMaskOptions>(); }
  Impl* getImpl() const { return impl.get(); }

 private:
  std::unique_ptr<MaskItem> makeItem(const QELMaskOptions& record);
  // False (the item dropped) when the name is taken.
  bool appendItem(std::unique_ptr<MaskItem> item);

  std::unique_ptr<Impl> impl;
  ItemList maskItems;
  std::unordered_map<std::string, ItemList::iterator> maskItemsByName;
};

}  // namespace qel
