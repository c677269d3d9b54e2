// An animated float through a sequence of key values: piecewise linear between
// key times (fractions of the duration), the easing bending the time axis
// before the key lookup.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "MapEngine/Util/Interpolator.h"

namespace qel {

template <typename T>
class MultiPhaseInterpolator : public Interpolator<T> {
 public:
  // One key time per key value, ascending and ending with 1.0.
  MultiPhaseInterpolator(std::vector<T> keyValues, uint32_t durationMs, std::vector<float> keyTimes, T startValue) {
    this->current = startValue;
    this->from = startValue;
    this->to = keyValues.empty() ? startValue : keyValues.front();
    this->duration = durationMs;
    phaseValues.reserve(keyValues.size() + 1);
    phaseValues.push_back(startValue);
    phaseValues.insert(phaseValues.end(), keyValues.begin(), keyValues.end());
    phaseTimes.reserve(keyTimes.size() + 1);
    phaseTimes.push_back(0.0f);
    phaseTimes.insert(phaseTimes.end(), keyTimes.begin(), keyTimes.end());
  }

  void start() override {
    Interpolator<T>::start();
    phase = 0;
  }
  void stop() override {
    Interpolator<T>::stop();
    phase = 0;
  }

  T value() override {
    if (!this->running) return this->current;
    float f = this->fraction();
    if (f >= 1.0f) return finish();
    f = Interpolator<T>::ease(f, this->easing);
    if (!(f < 1.0f)) return finish();
    // Unequal lists are a caller error; only pairs that exist are read.
    const size_t count = phaseValues.size() < phaseTimes.size() ? phaseValues.size() : phaseTimes.size();
    if (phase < 1) phase = 1;  // the start entry (time 0) is always passed
    while (static_cast<size_t>(phase) < count && phaseTimes[static_cast<size_t>(phase)] <= f) ++phase;
    // Past the last key time (a list ending below 1.0): hold the last key value.
    if (static_cast<size_t>(phase) >= count) {
      this->current = phaseValues[count - 1];
      return this->current;
    }
    const size_t i = static_cast<size_t>(phase);
    const float tA = phaseTimes[i - 1], tB = phaseTimes[i];
    const T vA = phaseValues[i - 1], vB = phaseValues[i];
    this->current = vA + (f - tA) / (tB - tA) * (vB - vA);
    return this->current;
  }

  std::vector<T> phaseValues;
  std::vector<float> phaseTimes;
  int32_t phase = 0;

 private:
  T finish() {
    this->current = phaseValues.back();
    stop();
    return this->current;
  }
};

}  // namespace qel
