/*
 * Turns native load reports into void calls on a Java object held through a weak target. The
 * constructor resolves the method ids once. The loader reports then go through call(), which finds
 * an environment for whichever thread is reporting, while the two download reports hand the same
 * target and their ids to shared helpers. A method that Java lacks leaves a null id, and call()
 * then skips just that report.
 */
#include "jni/ResourceLoaderJavaListener.h"

#include "jni/JniUtil.h"
#include "jni/LoaderDownloadCalls.h"
#include "jni/ScopedJniEnv.h"

namespace qel {

using jni::clearPendingJavaException;
using jni::LocalRef;

namespace {

// GetMethodID raises a Java exception when the method is missing. It is cleared before returning
// because the next lookup must not run with an exception pending.
jmethodID lookUp(JNIEnv* env, jclass cls, const char* name, const char* sig) {
  jmethodID id = cls ? env->GetMethodID(cls, name, sig) : nullptr;
  clearPendingJavaException(env);
  return id;
}

}  // namespace

ResourceLoaderJavaListener::ResourceLoaderJavaListener(JNIEnv* env, jobject javaLoader) : mTarget(env, javaLoader) {
  LocalRef cls(env, env->GetObjectClass(javaLoader));
  auto c = static_cast<jclass>(cls.get());
  mLoaderStarted = lookUp(env, c, "loaderStarted", "()V");
  mLoaderProgress = lookUp(env, c, "loaderProgress", "(IIJJ)V");
  mLoaderSuccess = lookUp(env, c, "loaderSuccess", "()V");
  mLoaderError = lookUp(env, c, "loaderError", "(I)V");
  mLoaderFinished = lookUp(env, c, "loaderFinished", "()V");
  mDownloadSuccess = lookUp(env, c, "downloadSuccess", "(Ljava/lang/String;J)V");
  mDownloadError = lookUp(env, c, "downloadError", "(Ljava/lang/String;JI)V");
}

// The arguments travel through C varargs, so callers must already have cast them to the JNI types
// of the signature: jint for I, jlong for J.
template <typename... Args>
void ResourceLoaderJavaListener::call(jmethodID method, Args... args) {
  if (!method) return;
  jni::ScopedJniEnv scope;
  JNIEnv* env = scope.get();
  if (!env) return;
  // Declared after scope, so it is destroyed first, while env is still usable on this thread.
  LocalRef loader(env, mTarget.acquire(env));
  if (!loader) return;
  env->CallVoidMethod(loader.get(), method, args...);
  clearPendingJavaException(env);
}

void ResourceLoaderJavaListener::downloadSuccess(const std::string& url, uint64_t bytesReceived) {
  jni::callDownloadSuccess(mTarget, mDownloadSuccess, url, bytesReceived);
}

void ResourceLoaderJavaListener::downloadError(const std::string& url, uint64_t bytesReceived, int32_t code) {
  jni::callDownloadError(mTarget, mDownloadError, url, bytesReceived, code);
}

void ResourceLoaderJavaListener::loaderStarted() { call(mLoaderStarted); }

void ResourceLoaderJavaListener::loaderProgress(uint32_t finishedFiles, uint32_t addedFiles, uint64_t receivedBytes,
                                                uint64_t expectedBytes) {
  call(mLoaderProgress, static_cast<jint>(finishedFiles), static_cast<jint>(addedFiles),
       static_cast<jlong>(receivedBytes), static_cast<jlong>(expectedBytes));
}

void ResourceLoaderJavaListener::loaderSuccess() { call(mLoaderSuccess); }

void ResourceLoaderJavaListener::loaderError(int32_t code) { call(mLoaderError, static_cast<jint>(code)); }

void ResourceLoaderJavaListener::loaderFinished() { call(mLoaderFinished); }

}  // namespace qel
