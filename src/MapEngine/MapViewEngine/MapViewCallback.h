// The host's map client as the view sees it: hits, camera changes and
// animation events.
#pragma once

#include <cstdint>

#include "MapEngine/MapViewEngine/CameraChangeRecord.h"
#include "MapEngine/MapViewEngine/QELHitCallBack.h"

namespace qel {

class MapViewCallback : public QELHitCallBack {
 public:
  enum ChangeMask : uint32_t {
    kCenterChanged = 0x2,
    kLevelChanged = 0x4,
    kRotationChanged = 0x8,
    kTiltChanged = 0x10,
  };

  virtual void onCameraChanged(uint32_t mask, const CameraChangeRecord* record) = 0;
  virtual void onCameraAnimationBegan() = 0;
  virtual void onCameraAnimationEnded() = 0;
};

}  // namespace qel
