// A camera animation curve computed by a Java CameraAnimator$Evaluator.
#pragma once

#include <jni.h>

#include "qel/AnimationEvaluator.h"

namespace qel {

class JavaAnimationEvaluator : public AnimationEvaluator {
 public:
  // Holds a global reference to the evaluator object.
  JavaAnimationEvaluator(JNIEnv* env, jobject evaluator);
  ~JavaAnimationEvaluator() override;
  JavaAnimationEvaluator(const JavaAnimationEvaluator&) = delete;
  JavaAnimationEvaluator& operator=(const JavaAnimationEvaluator&) = delete;

  // 0.0 without an environment or object, or when the Java method throws.
  double evaluate(double fraction, double start, double end) override;

 private:
  jobject mEvaluator = nullptr;
};

}  // namespace qel
