// Forwards a resource load's reports to the Java ResourceLoader.
#pragma once

#include <jni.h>

#include "MCL/ResourceLoaderListener.h"
#include "jni/JavaWeakTarget.h"

namespace qel {

class ResourceLoaderJavaListener : public ResourceLoaderListener {
 public:
  // Looks the seven callback methods up on the loader's class.
  ResourceLoaderJavaListener(JNIEnv* env, jobject javaLoader);
  ~ResourceLoaderJavaListener() override = default;

  void downloadSuccess(const std::string& url, uint64_t bytesReceived) override;
  void downloadError(const std::string& url, uint64_t bytesReceived, int32_t code) override;
  void loaderStarted() override;
  void loaderProgress(uint32_t finishedFiles, uint32_t addedFiles, uint64_t receivedBytes,
                      uint64_t expectedBytes) override;
  void loaderSuccess() override;
  void loaderError(int32_t code) override;
  void loaderFinished() override;

  // No Java call after this.
  void release() { mTarget.release(); }

 private:
  template <typename... Args>
  void call(jmethodID method, Args... args);

  jni::JavaWeakTarget mTarget;
  jmethodID mDownloadSuccess = nullptr;
  jmethodID mDownloadError = nullptr;
  jmethodID mLoaderStarted = nullptr;
  jmethodID mLoaderProgress = nullptr;
  jmethodID mLoaderSuccess = nullptr;
  jmethodID mLoaderError = nullptr;
  jmethodID mLoaderFinished = nullptr;
};

}  // namespace qel
