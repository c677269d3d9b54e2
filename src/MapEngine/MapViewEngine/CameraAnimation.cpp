/*
 * Builds the steps of camera moves: each factory returns a closure that takes the current time,
 * writes the interpolated value to the transform and returns true once the move has ended. Values
 * are computed from the captured start and end, not from the previous frame, so late or skipped
 * frames add no error. Curves come from a numbered easing, a fixed ease-out or linear path, or an
 * evaluator supplied by the host. The transform is captured by reference and must outlive the
 * step.
 */
#include "MapEngine/MapViewEngine/CameraAnimation.h"

#include <algorithm>
#include <cmath>

#include "qel/AnimationEvaluator.h"
#include "MapEngine/MapViewEngine/Easing.h"

namespace qel {
namespace camera_animation {

namespace {

// Milliseconds since the start; a clock set back reads as 0.
double elapsed(uint64_t now, uint64_t start) { return now > start ? double(now - start) : 0.0; }

// Fraction of a curve step in single precision; a zero duration finishes at once.
float curveFraction(uint64_t now, uint64_t start, uint32_t duration) {
  if (duration == 0) return 1.0f;
  return float(elapsed(now, start)) / float(duration);
}

// Unlike curveFraction, this is held within 0 to 1: 250 ms of 1000 give 0.25, and 1200 ms give 1.
double evaluatedFraction(uint64_t now, uint64_t start, int64_t duration) {
  if (duration <= 0) return 1.0;
  return std::min(std::max(elapsed(now, start) / double(duration), 0.0), 1.0);
}

double evaluate(const std::shared_ptr<AnimationEvaluator>& e, double f, double from, double to) {
  // Without a host curve the move is linear.
  return e ? e->evaluate(f, from, to) : from + (to - from) * f;
}

// Converting a negative, too large or NaN double to unsigned is undefined in C++, so such values
// are caught first; the negated test sends NaN to 0.
uint32_t truncU32(double v) {
  if (!(v > 0.0)) return 0;
  if (v >= 4294967295.0) return 4294967295u;
  return static_cast<uint32_t>(v);
}

// The limit is read at the current level on each call, so a tilt running alongside a zoom follows
// the changing limit. NaN becomes 0.
float clampTiltAtLevel(const CameraTransform& t, double tilt) {
  const CameraState& s = t.getState();
  const double maxTilt = t.maxTiltAt(s.getLevel(), s.getSubLevel());
  if (!(tilt > 0.0)) return 0.0f;
  return static_cast<float>(std::min(tilt, maxTilt));
}

// The ease-out cubic of the fixed zoom steps, in normalised form.
float easeOutCubic(float a) {
  // Fast at first, then slowing: at a = 0.5, u is -0.5 and the result is 0.875.
  const float u = a - 1.0f;
  return u * u * u + 1.0f;
}

}  // namespace

// Thousandths of a level in one integer: 13.5 becomes 13 * 1000 + 500 = 13500.
uint32_t levelCodeOf(double level) {
  const double whole = std::trunc(level);
  return truncU32(whole) * 1000u + truncU32((level - whole) * 1000.0);
}

Step centerStep(CameraTransform& t, Vector2<double> from, Vector2<double> to, uint32_t type, uint32_t duration,
                uint64_t start) {
  return [&t, from, to, type, duration, start](uint64_t now) {
    const float f = curveFraction(now, start, duration);
    // At the end of the time, or when the type yields no easing, the exact target is set instead
    // of a curve value. The other easing steps below do the same.
    std::shared_ptr<easing::BaseEasing> e = f >= 1.0f ? nullptr : makeEasing(type, duration);
    if (!e) {
      t.getState().setCenter(to);
      return true;
    }
    // The easing runs on its own duration, so the fraction is scaled to it: with 400, a fraction
    // of 0.25 evaluates at 100.
    const double d = e->getDuration(), at = d * f;
    t.getState().setCenter({e->value(at, from.x, to.x - from.x, d), e->value(at, from.y, to.y - from.y, d)});
    return false;
  };
}

Step levelStep(CameraTransform& t, uint32_t fromCode, uint32_t toCode, uint32_t type, uint32_t duration,
               uint64_t start) {
  return [&t, fromCode, toCode, type, duration, start](uint64_t now) {
    const float f = curveFraction(now, start, duration);
    std::shared_ptr<easing::BaseEasing> e = f >= 1.0f ? nullptr : makeEasing(type, duration);
    if (!e) {
      t.applyLevelCode(toCode);
      return true;
    }
    const double d = e->getDuration();
    // The codes are unsigned, so they are subtracted as doubles; zooming out from 14000 to 13000
    // must give -1000, not a wrapped value.
    t.applyLevelCode(truncU32(e->value(d * f, double(fromCode), double(toCode) - double(fromCode), d)));
    return false;
  };
}

// The turn is signed and may cross north: from 350 with a turn of 20 the angles run towards 370,
// and finalAngle, here 10, is set at the end.
Step rotationStep(CameraTransform& t, float from, float turn, float finalAngle, uint32_t type, uint32_t duration,
                  uint64_t start) {
  return [&t, from, turn, finalAngle, type, duration, start](uint64_t now) {
    const float f = curveFraction(now, start, duration);
    std::shared_ptr<easing::BaseEasing> e = f >= 1.0f ? nullptr : makeEasing(type, duration);
    if (!e) {
      t.getState().setRotation(finalAngle);
      return true;
    }
    const double d = e->getDuration();
    t.getState().setRotation(from + static_cast<float>(e->value(d * f, 0.0, turn, d)));
    return false;
  };
}

Step tiltStep(CameraTransform& t, float from, float to, uint32_t type, uint32_t duration, uint64_t start) {
  return [&t, from, to, type, duration, start](uint64_t now) {
    const float f = curveFraction(now, start, duration);
    std::shared_ptr<easing::BaseEasing> e = f >= 1.0f ? nullptr : makeEasing(type, duration);
    if (!e) {
      t.getState().setTilt(clampTiltAtLevel(t, to));
      return true;
    }
    const double d = e->getDuration();
    t.getState().setTilt(clampTiltAtLevel(t, e->value(d * f, from, double(to) - double(from), d)));
    return false;
  };
}

Step scaleStep(CameraTransform& t, uint32_t from, uint32_t to, uint64_t start) {
  return [&t, from, to, start](uint64_t now) {
    const float a = float(elapsed(now, start)) / 800.0f;
    if (a < 1.0f) {
      // The casts come before the subtraction, so a falling scale works: from 200 to 100 at half
      // time gives 200 - 87.5 = 112.5.
      t.applyScale(float(from) + easeOutCubic(a) * (float(to) - float(from)));
      return false;
    }
    t.applyScale(float(to));
    t.dropCenterStep();
    return true;
  };
}

Step centerAndScaleStep(CameraTransform& t, Vector2<double> fromCenter, Vector2<double> toCenter, uint32_t from,
                        uint32_t to, uint64_t start) {
  return [&t, fromCenter, toCenter, from, to, start](uint64_t now) {
    const float a = float(elapsed(now, start)) / 800.0f;
    if (a < 1.0f) {
      // One factor drives both the centre and the scale, which keeps them in step.
      const float c = easeOutCubic(a);
      t.getState().setCenter(fromCenter + (toCenter - fromCenter) * double(c));
      t.applyScale(float(from) + c * (float(to) - float(from)));
      return false;
    }
    t.getState().setCenter(toCenter);
    t.applyScale(float(to));
    t.dropCenterStep();
    return true;
  };
}

// Two straight halves of 350 ms: out to the overshoot, then back to the final offset. With
// overshoot 12 and final offset 10, the offset is 12 at a = 0.5, 11 at 0.75 and 10 at 1, so the
// halves join without a jump.
Step reboundStep(CameraTransform& t, Vector2<double> from, Vector2<double> overshoot, Vector2<double> finalOffset,
                 uint64_t start) {
  return [&t, from, overshoot, finalOffset, start](uint64_t now) {
    const float a = float(elapsed(now, start)) / 700.0f;
    if (a <= 0.5f) {
      t.getState().setCenter(from + overshoot * (2.0 * a));
      return false;
    }
    if (a <= 1.0f) {
      t.getState().setCenter(from + overshoot * 2.0 - finalOffset + (finalOffset - overshoot) * (2.0 * a));
      return false;
    }
    t.getState().setCenter(from + finalOffset);
    return true;
  };
}

Step evaluatedCenterStep(CameraTransform& t, Vector2<double> from, Vector2<double> to,
                         std::shared_ptr<AnimationEvaluator> e, int64_t duration, uint64_t start) {
  return [&t, from, to, e, duration, start](uint64_t now) {
    const double f = evaluatedFraction(now, start, duration);
    t.getState().setCenter({evaluate(e, f, from.x, to.x), evaluate(e, f, from.y, to.y)});
    // The last value is what the evaluator returns for fraction 1; the target isn't set
    // separately.
    return f >= 1.0;
  };
}

Step evaluatedLevelStep(CameraTransform& t, double from, double to, uint8_t minLevel, uint8_t maxLevel,
                        std::shared_ptr<AnimationEvaluator> e, int64_t duration, uint64_t start) {
  return [&t, from, to, minLevel, maxLevel, e, duration, start](uint64_t now) {
    const double f = evaluatedFraction(now, start, duration);
    double v = evaluate(e, f, from, to);
    if (!(v >= minLevel)) v = minLevel;  // also catches a NaN from the host
    // A curve that overshoots is held at the level limits before it is encoded.
    if (v > maxLevel) v = maxLevel;
    t.applyLevelCode(levelCodeOf(v));
    return f >= 1.0;
  };
}

Step evaluatedRotationStep(CameraTransform& t, float from, float to, std::shared_ptr<AnimationEvaluator> e,
                           int64_t duration, uint64_t start) {
  return [&t, from, to, e, duration, start](uint64_t now) {
    const double f = evaluatedFraction(now, start, duration);
    double v = evaluate(e, f, from, to);
    // fmod keeps the sign, so -30 stays -30 and becomes 330 below, while 370 becomes 10. Infinity
    // and NaN are replaced by 0.
    v = std::isfinite(v) ? std::fmod(v, 360.0) : 0.0;
    if (v < 0.0) v += 360.0;
    // Adding 360 to a tiny negative value can round to exactly 360, which is brought back to 0.
    if (v >= 360.0) v -= 360.0;
    t.getState().setRotation(static_cast<float>(v));
    return f >= 1.0;
  };
}

Step evaluatedTiltStep(CameraTransform& t, float from, float to, std::shared_ptr<AnimationEvaluator> e,
                       int64_t duration, uint64_t start) {
  return [&t, from, to, e, duration, start](uint64_t now) {
    const double f = evaluatedFraction(now, start, duration);
    // An evaluator that overshoots is cut to the range from 0 to the level's maximum tilt.
    t.getState().setTilt(clampTiltAtLevel(t, evaluate(e, f, from, to)));
    return f >= 1.0;
  };
}

}  // namespace camera_animation
}  // namespace qel
