// Per-view callout popups and the hand-off of taps to the host's hit listener.
// Popups are kept as a list here; drawing and hit-testing them come with the
// label subsystem.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>

#include "qel/HitRecord.h"
#include "qel/Vector2.h"

namespace qel {

class MapEngineContext;
class MapViewCallback;
class POIObjectData;
class ViewContext;

class PickerManager {
 public:
  struct Popup {
    int32_t objectId = 0;
    Vector2<double> position;
    HitRecord record;
    bool ownedByMarker = false;
  };

  PickerManager(MapEngineContext* engineContext, std::shared_ptr<ViewContext> viewContext);
  virtual ~PickerManager();
  PickerManager(const PickerManager&) = delete;
  PickerManager& operator=(const PickerManager&) = delete;

  void setListener(std::shared_ptr<MapViewCallback> listener);
  // Tells the listener about a tap (handled starts true); true without a listener.
  bool notifyHitListener(int32_t objectId, const Vector2<double>& point, const HitRecord& record);

  // A tapped object with its information record: the listener decides; a
  // handled tap opens a callout popup unless one is already shown at the
  // object's position. Nothing without an object.
  virtual void showPopup(POIObjectData* object, const HitRecord& record);

  void addPopup(int32_t objectId, const Vector2<double>& point, const HitRecord& record, bool ownedByMarker);
  void removeAllPopups();
  // Drops the popups a marker opened (ownedByMarker) for that marker id.
  void removePopupsOf(int32_t markerId);
  void removePopup();
  size_t popupCount() const;
  // True when the tap falls on a shown popup; popups have no screen box yet.
  bool hitTestPopups(uint32_t x, uint32_t y);

 private:
  std::shared_ptr<MapViewCallback> getListener() const;
  void requestRedraw();

  MapEngineContext* engineContext;
  std::shared_ptr<ViewContext> viewContext;
  mutable std::mutex mutex;
  std::shared_ptr<MapViewCallback> listener;
  std::list<Popup> popups;  // most recent first
};

}  // namespace qel
