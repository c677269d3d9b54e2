/*
 * Carries progress reports from native code to one Java object. The bridge turns its user pointer
 * back into the target and calls report, which gets an environment for the current thread, makes
 * the weak reference a local one and calls the Java method. The bridge holds a raw pointer, so the
 * target must outlive the last report.
 */
#include "jni/EmbeddedMapCallbackTarget.h"

#include "jni/JniUtil.h"
#include "jni/ScopedJniEnv.h"

namespace qel::jni {

EmbeddedMapCallbackTarget::EmbeddedMapCallbackTarget(JNIEnv* env, jobject javaEngine) {
  mJavaEngine = env->NewWeakGlobalRef(javaEngine);
  jclass cls = env->GetObjectClass(javaEngine);
  if (cls) {
    mProgressMethod = env->GetMethodID(cls, "embeddedMapDownloadProgressCallback", "(IJJ)V");
    // A missing method leaves a NoSuchMethodError pending and a null ID; report then skips the
    // call but still returns true.
    clearPendingJavaException(env);
    env->DeleteLocalRef(cls);
  }
}

EmbeddedMapCallbackTarget::~EmbeddedMapCallbackTarget() {
  ScopedJniEnv scope;
  if (scope.get() && mJavaEngine) scope.get()->DeleteWeakGlobalRef(mJavaEngine);
  mJavaEngine = nullptr;
}

bool EmbeddedMapCallbackTarget::report(int status, unsigned long a, unsigned long b) {
  ScopedJniEnv scope;
  JNIEnv* env = scope.get();
  if (!env || !mJavaEngine) return false;
  LocalRef engine(env, env->NewLocalRef(mJavaEngine));
  if (!engine) return false;
  if (mProgressMethod) {
    env->CallVoidMethod(engine.get(), mProgressMethod, static_cast<jint>(status), static_cast<jlong>(a),
                        static_cast<jlong>(b));
    clearPendingJavaException(env);
  }
  return true;
}

bool embeddedMapProgressBridge(int status, unsigned long a, unsigned long b, void* user) {
  if (!user) return false;
  return static_cast<EmbeddedMapCallbackTarget*>(user)->report(status, a, b);
}

}  // namespace qel::jni
