// One named item of a mask marker (a disc or a polygon) with its own copy of
// its option record. Its setters run under the marker manager's mutex.
#pragma once

#include <memory>
#include <mutex>

#include "MapEngine/Marker/MaskRenderObject.h"
#include "MapEngine/Marker/MarkerRenderObjectDataObserver.h"
#include "qel/QELMaskOptions.h"

namespace qel {

class MarkerMask;

class MaskItem {
 public:
  MaskItem(MarkerMask* owner, std::unique_ptr<QELMaskOptions> options);
  virtual ~MaskItem() = default;
  MaskItem(const MaskItem&) = delete;
  MaskItem& operator=(const MaskItem&) = delete;

  virtual std::unique_ptr<MaskRenderObject> createRenderObject(MarkerRenderObjectDataObserver* observer) = 0;

  // The marker manager's recursive mutex; every item setter takes it.
  std::recursive_mutex& getMutex() const;
  // Marks the item and, the first time before the next frame, its marker changed.
  void markDirty();

  const QELMaskOptions& getOptions() const { return *options; }
  MarkerMask* getOwner() const { return owner; }
  // Cleared by the render group once it has copied the item.
  bool dirty = true;

 protected:
  template <typename T>
  T& optionsAs() { return static_cast<T&>(*options); }
  template <typename T>
  const T& optionsAs() const { return static_cast<const T&>(*options); }

 private:
  MarkerMask* owner;
  std::unique_ptr<QELMaskOptions> options;
};

}  // namespace qel
