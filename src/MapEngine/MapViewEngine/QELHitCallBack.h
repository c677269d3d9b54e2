// Receiver of taps on map objects and callout popups.
#pragma once

#include <cstdint>

namespace qel {

struct HitRecord;

class QELHitCallBack {
 public:
  virtual ~QELHitCallBack() = default;
  // The listener may clear or set handled; the result is whether it took the tap.
  virtual bool onHitObject(int32_t objectType, int32_t objectId, const HitRecord& record, bool* handled, double x,
                           double y) = 0;
  virtual bool onHitCalloutPopup(int32_t objectType, int32_t objectId, const HitRecord& record, double x,
                                 double y) = 0;
};

}  // namespace qel
