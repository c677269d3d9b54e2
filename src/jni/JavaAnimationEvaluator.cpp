/*
 * Computes an animation value in Java: the constructor takes a global reference, evaluate calls
 * the cached method through it on the current thread, and the destructor deletes it.
 */
#include "jni/JavaAnimationEvaluator.h"

#include "jni/JniCache.h"
#include "jni/JniUtil.h"
#include "jni/ScopedJniEnv.h"

namespace qel {

JavaAnimationEvaluator::JavaAnimationEvaluator(JNIEnv* env, jobject evaluator) {
  if (env && evaluator) mEvaluator = env->NewGlobalRef(evaluator);
}

JavaAnimationEvaluator::~JavaAnimationEvaluator() {
  if (!mEvaluator) return;
  jni::ScopedJniEnv scope;
  if (scope.get()) scope.get()->DeleteGlobalRef(mEvaluator);
  mEvaluator = nullptr;
}

double JavaAnimationEvaluator::evaluate(double fraction, double start, double end) {
  jmethodID method = jni::jniCache().evaluatorEvaluate;
  if (!mEvaluator || !method) return 0.0;
  jni::ScopedJniEnv scope;
  JNIEnv* env = scope.get();
  if (!env) return 0.0;
  const jdouble value = env->CallDoubleMethod(mEvaluator, method, fraction, start, end);
  // The value of a call that threw is undefined, so it must not be returned.
  if (jni::clearPendingJavaException(env)) return 0.0;
  return value;
}

}  // namespace qel
