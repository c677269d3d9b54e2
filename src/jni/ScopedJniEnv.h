// The environment of the calling thread for one call into Java: a thread the
// VM does not know is attached for the call and detached when the scope ends.
#pragma once

#include <jni.h>

namespace qel::jni {

class ScopedJniEnv {
 public:
  ScopedJniEnv();
  ~ScopedJniEnv();
  ScopedJniEnv(const ScopedJniEnv&) = delete;
  ScopedJniEnv& operator=(const ScopedJniEnv&) = delete;

  // Null when no environment could be had.
  JNIEnv* get() const { return mEnv; }
  bool attachedHere() const { return mAttached; }

 private:
  JNIEnv* mEnv = nullptr;
  bool mAttached = false;
};

}  // namespace qel::jni
