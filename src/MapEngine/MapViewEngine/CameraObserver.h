// Told when a run of camera animations begins and when it ends.
#pragma once

namespace qel {

class CameraObserver {
 public:
  virtual ~CameraObserver() = default;
  virtual void onCameraAnimationBegan() {}
  virtual void onCameraAnimationEnded() {}
};

}  // namespace qel
