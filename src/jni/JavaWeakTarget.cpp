/*
 * Guards a weak global reference with a mutex, so that acquire cannot read it while release
 * deletes it; release may be called again, as the destructor does.
 */
#include "jni/JavaWeakTarget.h"

#include "jni/ScopedJniEnv.h"

namespace qel::jni {

JavaWeakTarget::JavaWeakTarget(JNIEnv* env, jobject object) {
  if (env && object) mObject = env->NewWeakGlobalRef(object);
}

JavaWeakTarget::~JavaWeakTarget() { release(); }

jobject JavaWeakTarget::acquire(JNIEnv* env) {
  std::lock_guard<std::mutex> lock(mMutex);
  return mObject && env ? env->NewLocalRef(mObject) : nullptr;
}

void JavaWeakTarget::release() {
  std::lock_guard<std::mutex> lock(mMutex);
  if (!mObject) return;
  ScopedJniEnv scope;
  if (scope.get()) scope.get()->DeleteWeakGlobalRef(mObject);
  mObject = nullptr;
}

}  // namespace qel::jni
