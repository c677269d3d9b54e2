/*
 * Reports a finished or failed download to the Java loader that the target refers to weakly. Both
 * functions take the same path: get an environment, turn the weak target into a local reference,
 * build the url string, make the call.
 */
#include "jni/LoaderDownloadCalls.h"

#include "jni/JniUtil.h"
#include "jni/ScopedJniEnv.h"

namespace qel::jni {

void callDownloadSuccess(JavaWeakTarget& target, jmethodID method, const std::string& url, uint64_t bytesReceived) {
  if (!method) return;
  // Declared before the references, so it is destroyed after them and the environment is still
  // usable when they are deleted.
  ScopedJniEnv scope;
  JNIEnv* env = scope.get();
  if (!env) return;
  LocalRef loader(env, target.acquire(env));
  if (!loader) return;
  LocalRef text(env, env->NewStringUTF(url.c_str()));
  env->CallVoidMethod(loader.get(), method, text.get(), static_cast<jlong>(bytesReceived));
  clearPendingJavaException(env);
}

void callDownloadError(JavaWeakTarget& target, jmethodID method, const std::string& url, uint64_t bytesReceived,
                       int32_t code) {
  if (!method) return;
  ScopedJniEnv scope;
  JNIEnv* env = scope.get();
  if (!env) return;
  LocalRef loader(env, target.acquire(env));
  if (!loader) return;
  LocalRef text(env, env->NewStringUTF(url.c_str()));
  env->CallVoidMethod(loader.get(), method, text.get(), static_cast<jlong>(bytesReceived), static_cast<jint>(code));
  clearPendingJavaException(env);
}

}  // namespace qel::jni
