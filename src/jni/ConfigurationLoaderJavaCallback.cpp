/*
 * Turns the native loader's reports into calls on the Java loader, which is reached through a weak
 * target. Method ids are resolved once at construction and reused by each report. A finished
 * configuration is first mirrored into a Java object, while the download reports go through shared
 * helpers.
 */
#include "jni/ConfigurationLoaderJavaCallback.h"

#include "jni/ConfigurationMirror.h"
#include "jni/JniUtil.h"
#include "jni/LoaderDownloadCalls.h"
#include "jni/ScopedJniEnv.h"

namespace qel {

using jni::clearPendingJavaException;
using jni::LocalRef;

namespace {

// Returns null for a missing method and clears the NoSuchMethodError, so the next lookup can run.
jmethodID lookUp(JNIEnv* env, jclass cls, const char* name, const char* sig) {
  jmethodID id = cls ? env->GetMethodID(cls, name, sig) : nullptr;
  clearPendingJavaException(env);
  return id;
}

}  // namespace

ConfigurationLoaderJavaCallback::ConfigurationLoaderJavaCallback(JNIEnv* env, jobject javaLoader)
    : mTarget(env, javaLoader) {
  LocalRef cls(env, env->GetObjectClass(javaLoader));
  auto c = static_cast<jclass>(cls.get());
  mLoaderSuccess = lookUp(env, c, "loaderSuccess", "(Lcom/hux/zarn/qel/config/ConfigurationData;)V");
  mLoaderError = lookUp(env, c, "loaderError", "(I)V");
  mDownloadSuccess = lookUp(env, c, "downloadSuccess", "(Ljava/lang/String;J)V");
  mDownloadError = lookUp(env, c, "downloadError", "(Ljava/lang/String;JI)V");
}

void ConfigurationLoaderJavaCallback::downloadSuccess(const std::string& url, uint64_t bytesReceived) {
  jni::callDownloadSuccess(mTarget, mDownloadSuccess, url, bytesReceived);
}

void ConfigurationLoaderJavaCallback::downloadError(const std::string& url, uint64_t bytesReceived, int32_t code) {
  jni::callDownloadError(mTarget, mDownloadError, url, bytesReceived, code);
}

void ConfigurationLoaderJavaCallback::loaderSuccess(const std::shared_ptr<ConfigurationData>& configuration) {
  if (!configuration || !mLoaderSuccess) return;
  jni::ScopedJniEnv scope;
  JNIEnv* env = scope.get();
  if (!env) return;
  // Declared after the scope, so the reference is deleted before the scope ends. It is null when
  // the target can no longer be acquired.
  LocalRef loader(env, mTarget.acquire(env));
  if (!loader) return;
  // Building the mirror allocates native memory and can throw. The exception ends here and Java
  // gets no success call, while the references are still released during unwinding.
  try {
    LocalRef data(env, jni::newJavaConfigurationData(env, configuration));
    if (!data) return;
    env->CallVoidMethod(loader.get(), mLoaderSuccess, data.get());
  } catch (...) {
    // Nothing unwinds into the loader's worker thread.
  }
  clearPendingJavaException(env);
}

void ConfigurationLoaderJavaCallback::loaderError(int32_t code) {
  if (!mLoaderError) return;
  jni::ScopedJniEnv scope;
  JNIEnv* env = scope.get();
  if (!env) return;
  LocalRef loader(env, mTarget.acquire(env));
  if (!loader) return;
  env->CallVoidMethod(loader.get(), mLoaderError, static_cast<jint>(code));
  clearPendingJavaException(env);
}

}  // namespace qel
