/*
 * Asks the VM for the current thread's environment and attaches the thread only when the VM
 * reports it detached. The destructor undoes only that attachment, so a nested scope leaves the
 * outer one's environment usable.
 */
#include "jni/ScopedJniEnv.h"

#include "jni/JniCache.h"

namespace qel::jni {

ScopedJniEnv::ScopedJniEnv() {
  JavaVM* vm = jniCache().vm;
  if (!vm) return;
  void* env = nullptr;
  const jint status = vm->GetEnv(&env, JNI_VERSION_1_6);
  if (status == JNI_OK) {
    mEnv = static_cast<JNIEnv*>(env);
  } else if (status == JNI_EDETACHED) {
    JNIEnv* attached = nullptr;
    if (vm->AttachCurrentThread(reinterpret_cast<void**>(&attached), nullptr) == JNI_OK) {
      mEnv = attached;
      mAttached = true;
    }
  }
}

ScopedJniEnv::~ScopedJniEnv() {
  if (mAttached) jniCache().vm->DetachCurrentThread();
}

}  // namespace qel::jni
