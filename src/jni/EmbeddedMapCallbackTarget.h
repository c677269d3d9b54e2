// What the offline map's progress reports reach: the Java QELMap object, held
// weakly so that a running download never keeps it alive.
#pragma once

#include <jni.h>

namespace qel::jni {

class EmbeddedMapCallbackTarget {
 public:
  EmbeddedMapCallbackTarget(JNIEnv* env, jobject javaEngine);
  ~EmbeddedMapCallbackTarget();
  EmbeddedMapCallbackTarget(const EmbeddedMapCallbackTarget&) = delete;
  EmbeddedMapCallbackTarget& operator=(const EmbeddedMapCallbackTarget&) = delete;

  // Calls embeddedMapDownloadProgressCallback(status, a, b) on the Java object
  // from any thread; false when the object is gone or no call could be made.
  bool report(int status, unsigned long a, unsigned long b);

 private:
  jweak mJavaEngine = nullptr;
  jmethodID mProgressMethod = nullptr;
};

// The offline map's callback with a target as its user datum.
bool embeddedMapProgressBridge(int status, unsigned long a, unsigned long b, void* user);

}  // namespace qel::jni
