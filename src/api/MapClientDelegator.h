// Adapts the host's MapClient to the view's callback interface. Holds the
// client without owning it.
#pragma once

#include "MapEngine/MapViewEngine/MapViewCallback.h"

namespace qel {

class MapClient;

class MapClientDelegator : public MapViewCallback {
 public:
  explicit MapClientDelegator(MapClient* target) : client(target) {}
  ~MapClientDelegator() override = default;

  bool onHitObject(int32_t objectType, int32_t objectId, const HitRecord& record, bool* handled, double x,
                   double y) override;
  bool onHitCalloutPopup(int32_t objectType, int32_t objectId, const HitRecord& record, double x,
                         double y) override;
  void onCameraChanged(uint32_t mask, const CameraChangeRecord* record) override;
  void onCameraAnimationBegan() override;
  void onCameraAnimationEnded() override;

 private:
  MapClient* client;
};

}  // namespace qel
