// Forwards a configuration load's reports to the Java ConfigurationLoader.
#pragma once

#include <jni.h>

#include <memory>

#include "MCL/ConfigurationLoaderListener.h"
#include "jni/JavaWeakTarget.h"

namespace qel {

class ConfigurationLoaderJavaCallback : public ConfigurationLoaderListener {
 public:
  // Looks the four callback methods up on the loader's class.
  ConfigurationLoaderJavaCallback(JNIEnv* env, jobject javaLoader);
  ~ConfigurationLoaderJavaCallback() override = default;

  void downloadSuccess(const std::string& url, uint64_t bytesReceived) override;
  void downloadError(const std::string& url, uint64_t bytesReceived, int32_t code) override;
  void loaderSuccess(const std::shared_ptr<ConfigurationData>& configuration) override;
  void loaderError(int32_t code) override;

  // No Java call after this.
  void release() { mTarget.release(); }

 private:
  jni::JavaWeakTarget mTarget;
  jmethodID mDownloadSuccess = nullptr;
  jmethodID mDownloadError = nullptr;
  jmethodID mLoaderSuccess = nullptr;
  jmethodID mLoaderError = nullptr;
};

}  // namespace qel
