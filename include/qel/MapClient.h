// The host's map client: told about taps, popup taps and camera changes of a
// view. Calls arrive on the thread that runs the hit test or the frame, with
// the view's API lock held; the client may call the view back on that thread.
#pragma once

#include <cstdint>

#include "qel/HitRecord.h"

namespace qel {

class MapClient {
 public:
  virtual ~MapClient() = default;
  virtual void changeMyPosition(double x, double y) = 0;
  virtual void changeViewLevel(uint8_t level, uint32_t fraction) = 0;
  virtual void changeRotationAngle(float degrees) = 0;
  virtual void changeTiltAngle(float degrees) = 0;
  // The client may clear *handled to let the tap through.
  virtual void hitObject(int32_t type, int32_t id, const HitRecord& record, bool* handled, double x, double y) = 0;
  virtual void hitCalloutPopup(int32_t type, int32_t id, const HitRecord& record, double x, double y) = 0;
  virtual void cameraAnimationBegan() = 0;
  virtual void cameraAnimationEnded() = 0;
  virtual void userGestureBegan() = 0;
  virtual void userGestureEnded(bool moved) = 0;
};

}  // namespace qel
