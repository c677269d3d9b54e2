// The easing curves that camera animations select by number (1..22): value at
// elapsed time t of a move from begin by change over duration, in double precision.
#pragma once

#include <cstdint>
#include <memory>

namespace qel {
namespace easing {

class BaseEasing {
 public:
  explicit BaseEasing(double duration) : duration_(duration) {}
  virtual ~BaseEasing() = default;
  virtual double value(double t, double begin, double change, double duration) const = 0;
  double getDuration() const { return duration_; }

 private:
  double duration_;
};

#define QEL_EASING_CURVE(Name)                                                    \
  class Name : public BaseEasing {                                                \
   public:                                                                        \
    using BaseEasing::BaseEasing;                                                 \
    double value(double t, double b, double c, double d) const override;          \
  };

QEL_EASING_CURVE(Linear)
QEL_EASING_CURVE(EaseOutQuart)
QEL_EASING_CURVE(EaseOutQuad)
QEL_EASING_CURVE(EaseOutQuint)
QEL_EASING_CURVE(EaseOutCubic)
QEL_EASING_CURVE(EaseInQuad)
QEL_EASING_CURVE(EaseInOutQuad)
QEL_EASING_CURVE(EaseInCubic)
QEL_EASING_CURVE(EaseInOutCubic)
QEL_EASING_CURVE(EaseInQuart)
QEL_EASING_CURVE(EaseInOutQuart)
QEL_EASING_CURVE(EaseInQuint)
QEL_EASING_CURVE(EaseInOutQuint)
QEL_EASING_CURVE(EaseInSine)
QEL_EASING_CURVE(EaseOutSine)
QEL_EASING_CURVE(EaseInOutSine)
QEL_EASING_CURVE(EaseInExpo)
QEL_EASING_CURVE(EaseOutExpo)
QEL_EASING_CURVE(EaseInOutExpo)
QEL_EASING_CURVE(EaseInCirc)
QEL_EASING_CURVE(EaseOutCirc)
QEL_EASING_CURVE(EaseInOutCirc)

#undef QEL_EASING_CURVE

}  // namespace easing

// The curve of a type 1..22 holding the duration; empty for other types.
std::shared_ptr<easing::BaseEasing> makeEasing(uint32_t type, double duration);

}  // namespace qel
