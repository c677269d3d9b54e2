/*
 * Calls the Java listener before and after a configuration switch, handing the data over only in
 * the second call. Both calls ignore the native configuration they receive and use the Java object
 * stored at construction.
 */
#include "jni/ConfigurationChangedJavaCallback.h"

#include "jni/JniCache.h"
#include "jni/JniUtil.h"
#include "jni/ScopedJniEnv.h"

namespace qel {

ConfigurationChangedJavaCallback::ConfigurationChangedJavaCallback(JNIEnv* env, jobject listener, jobject data) {
  // The weak reference lets Java collect the listener, while the data must survive until the
  // switch is reported.
  if (listener) mListener = env->NewWeakGlobalRef(listener);
  if (data) mData = env->NewGlobalRef(data);
}

ConfigurationChangedJavaCallback::~ConfigurationChangedJavaCallback() {
  if (!mListener && !mData) return;
  // A JNIEnv belongs to one thread, so the constructor's is not kept and each use gets its own.
  jni::ScopedJniEnv scope;
  if (JNIEnv* env = scope.get()) {
    if (mListener) env->DeleteWeakGlobalRef(mListener);
    if (mData) env->DeleteGlobalRef(mData);
  }
}

void ConfigurationChangedJavaCallback::onConfigurationDataWillChange(const std::shared_ptr<ConfigurationData>&) {
  jmethodID method = jni::jniCache().configChangeWillChange;
  if (!method || !mListener) return;
  jni::ScopedJniEnv scope;
  JNIEnv* env = scope.get();
  if (!env) return;
  // Gives null once the listener has been collected; otherwise it keeps the listener alive during
  // the call.
  jni::LocalRef listener(env, env->NewLocalRef(mListener));
  if (!listener) return;
  env->CallVoidMethod(listener.get(), method);
  jni::clearPendingJavaException(env);
}

void ConfigurationChangedJavaCallback::onConfigurationDataDidChange(const std::shared_ptr<ConfigurationData>&) {
  jmethodID method = jni::jniCache().configChangeDidChange;
  if (!method || !mListener) return;
  jni::ScopedJniEnv scope;
  JNIEnv* env = scope.get();
  if (!env) return;
  jni::LocalRef listener(env, env->NewLocalRef(mListener));
  if (!listener) return;
  env->CallVoidMethod(listener.get(), method, mData);
  jni::clearPendingJavaException(env);
}

}  // namespace qel
