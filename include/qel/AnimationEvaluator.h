// A host-supplied animation curve: the value at a fraction 0..1 between start and end.
#pragma once

namespace qel {

class AnimationEvaluator {
 public:
  virtual ~AnimationEvaluator() = default;
  virtual double evaluate(double fraction, double start, double end) = 0;
};

}  // namespace qel
