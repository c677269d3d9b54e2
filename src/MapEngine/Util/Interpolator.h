// An animated float polled once per frame on the engine clock: moves from one
// value to another over a duration, with a linear, sine (ease-out) or
// one-minus-cosine (ease-in) curve.
#pragma once

#include <cmath>
#include <cstdint>

#include "base/TimeUtil.h"

namespace qel {

template <typename T>
class Interpolator {
 public:
  enum Easing : uint32_t { LINEAR = 0, SINE = 1, ONE_MINUS_COSINE = 2 };

  Interpolator() = default;
  Interpolator(T fromValue, T toValue, uint32_t durationMs, uint32_t easingKind = LINEAR)
      : current(fromValue), from(fromValue), to(toValue), duration(durationMs), easing(easingKind) {}
  virtual ~Interpolator() = default;

  virtual void start() {
    running = 1;
    startTime = static_cast<uint64_t>(getElapsedMilliseconds());
  }
  virtual void stop() { running = 0; }

  virtual T value() {
    if (!running) return current;
    float t = fraction();
    if (t >= 1.0f) return finish();
    t = ease(t, easing);
    if (!(t < 1.0f)) return finish();
    current = from + t * (to - from);
    return current;
  }

  bool isRunning() const { return running != 0; }
  void setEasing(uint32_t kind) { easing = kind; }

  // The eased time fraction: sine bends towards the end, one minus cosine towards the start.
  static float ease(float t, uint32_t kind) {
    constexpr float kHalfPi = 1.57079632679f;
    if (kind == ONE_MINUS_COSINE) return 1.0f - std::cos(t * kHalfPi);
    if (kind == SINE) return std::sin(t * kHalfPi);
    return t;
  }

  T current{};
  T from{};
  T to{};
  uint8_t running = 0;
  uint64_t startTime = 0;
  uint32_t duration = 0;
  uint32_t easing = LINEAR;

 protected:
  // Elapsed time over the duration; a zero duration is already over.
  float fraction() const {
    const int64_t now = getElapsedMilliseconds();
    const float elapsed = static_cast<float>(now - static_cast<int64_t>(startTime));
    if (duration == 0) return 1.0f;
    return elapsed / static_cast<float>(duration);
  }

 private:
  T finish() {
    current = to;
    stop();
    return current;
  }
};

}  // namespace qel
