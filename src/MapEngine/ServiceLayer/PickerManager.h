// Per-view hub of taps on map objects and of callout popups: taps are reported
// to the host's hit listener, a handled POI or marker tap opens a popup, and
// the layer manager prepares and draws the popups after all map stacks.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "qel/HitRecord.h"
#include "qel/Vector2.h"

namespace qel {

class COPopupObjectData;
class MapEngineContext;
class MapViewCallback;
class POIObjectData;
class ViewContext;

class PickerManager {
 public:
  PickerManager(MapEngineContext* engineContext, std::shared_ptr<ViewContext> viewContext);
  // Destroys the popups still listed (their textures go with them).
  virtual ~PickerManager();
  PickerManager(const PickerManager&) = delete;
  PickerManager& operator=(const PickerManager&) = delete;

  void setListener(std::shared_ptr<MapViewCallback> listener);
  // Tells the listener about a tap (handled starts true and is not read back).
  void notifyHitListener(int32_t objectId, const Vector2<double>& point, const HitRecord& record);
  // The listener's onHitObject with the caller's handled flag; false without a listener.
  bool notifyHitListener(int32_t objectType, int32_t objectId, const HitRecord& record, bool* handled,
                         const Vector2<double>& point);

  // A tapped object with its information record: the listener decides; a
  // handled tap opens a callout popup unless one is already shown at the
  // object's position. Nothing without an object.
  virtual void showPopup(POIObjectData* object, const HitRecord& record);

  void addPopup(int32_t objectId, const Vector2<double>& point, const HitRecord& record, bool ownedByMarker);
  // Starts the closing animation of every popup.
  void closePopups();
  // Removes every popup now; their GL textures are released by the next
  // drawPopups on the GL thread.
  void clearPopups();
  // Starts closing the popups a marker opened.
  void removePopupsOf(int32_t markerId);
  // True when the tap falls on the most recent popup.
  bool hitTestPopups(uint32_t x, uint32_t y);

  // GL thread, once per frame.
  void preparePopups(ViewContext* view, int64_t time);
  void drawPopups(ViewContext* view);
  // GL thread: releases and destroys every popup.
  void releaseGLResources();

  void requestRedraw();

  // Listed popups (open and closing), for the view's tests and diagnostics.
  size_t popupCount() const;
  size_t closingPopupCount() const;
  // The most recent popup or null; valid until the next call that changes the list.
  COPopupObjectData* mostRecentPopup();

 private:
  using PopupList = std::list<std::unique_ptr<COPopupObjectData>>;

  std::shared_ptr<MapViewCallback> getListener() const;
  // Closes the popups matching the filter; false when there were none.
  template <typename Filter>
  bool closeWhere(Filter filter);

  MapEngineContext* engineContext;
  std::shared_ptr<ViewContext> viewContext;
  // Guards the lists: API calls may come from the host thread while a frame
  // runs on the GL thread.
  mutable std::mutex mutex;
  std::shared_ptr<MapViewCallback> listener;
  PopupList popups;  // most recent first
  std::vector<COPopupObjectData*> visiblePopups;
  // Taken off the list by clearPopups, released by the next drawPopups.
  PopupList released;
};

}  // namespace qel
