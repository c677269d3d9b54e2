// A weak reference to the Java object that a native listener calls, which the
// owner can drop while engine threads may still be calling.
#pragma once

#include <jni.h>

#include <mutex>

namespace qel::jni {

class JavaWeakTarget {
 public:
  JavaWeakTarget(JNIEnv* env, jobject object);
  ~JavaWeakTarget();
  JavaWeakTarget(const JavaWeakTarget&) = delete;
  JavaWeakTarget& operator=(const JavaWeakTarget&) = delete;

  // A new local reference of the object; null once it was collected or released.
  jobject acquire(JNIEnv* env);
  // Deletes the weak reference (attaching the thread when needed).
  void release();

 private:
  std::mutex mMutex;
  jweak mObject = nullptr;
};

}  // namespace qel::jni
