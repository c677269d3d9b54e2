/*
 * Passes native frame requests on to a weakly held Java renderer. An atomic flag merges requests
 * until the GL thread clears it, and a mutex guards the reference that release() deletes.
 */
#include "jni/AndroidMapRenderer.h"

#include "jni/JniCache.h"
#include "jni/JniHandleRegistry.h"
#include "jni/JniUtil.h"
#include "jni/ScopedJniEnv.h"

namespace qel {

AndroidMapRenderer::AndroidMapRenderer(JNIEnv* env, jobject javaRenderer, void* view, uint64_t viewSerial)
    : mView(view), mViewSerial(viewSerial) {
  if (env && javaRenderer) mJavaRenderer = env->NewWeakGlobalRef(javaRenderer);
}

AndroidMapRenderer::~AndroidMapRenderer() { release(); }

void AndroidMapRenderer::release() {
  std::lock_guard<std::mutex> lock(mRefMutex);
  if (!mJavaRenderer) return;
  jni::ScopedJniEnv scope;
  if (scope.get()) scope.get()->DeleteWeakGlobalRef(mJavaRenderer);
  mJavaRenderer = nullptr;
}

void* AndroidMapRenderer::liveView() const {
  // The serial is checked with the address, since a later view can be allocated at the same
  // address.
  if (!mView || !jni::JniHandleRegistry::instance().isLiveView(mView, mViewSerial)) return nullptr;
  return mView;
}

void AndroidMapRenderer::requestRender() {
  // Of three requests before the next clear, only the first gets past this line.
  if (mFrameRequested.exchange(true, std::memory_order_acq_rel)) return;
  jmethodID method = jni::jniCache().mapRendererRequestRender;
  if (!method) return;
  jni::ScopedJniEnv scope;
  JNIEnv* env = scope.get();
  if (!env) return;
  jobject renderer = nullptr;
  {
    // The local reference keeps the renderer alive once the lock is dropped, so Java runs without
    // the mutex held.
    std::lock_guard<std::mutex> lock(mRefMutex);
    if (mJavaRenderer) renderer = env->NewLocalRef(mJavaRenderer);
  }
  if (!renderer) return;
  env->CallVoidMethod(renderer, method);
  jni::clearPendingJavaException(env);
  env->DeleteLocalRef(renderer);
}

}  // namespace qel
