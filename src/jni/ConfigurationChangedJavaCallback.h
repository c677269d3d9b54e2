// Tells a Java OnConfigurationDataChangeListener about one configuration
// switch, on the thread that makes it.
#pragma once

#include <jni.h>

#include "MCL/MCLObserver.h"

namespace qel {

class ConfigurationChangedJavaCallback : public MCLObserver {
 public:
  // Keeps a weak reference to the listener and a global one to the data (none for null).
  ConfigurationChangedJavaCallback(JNIEnv* env, jobject listener, jobject data);
  ~ConfigurationChangedJavaCallback() override;
  ConfigurationChangedJavaCallback(const ConfigurationChangedJavaCallback&) = delete;
  ConfigurationChangedJavaCallback& operator=(const ConfigurationChangedJavaCallback&) = delete;

  void onConfigurationDataWillChange(const std::shared_ptr<ConfigurationData>& current) override;
  void onConfigurationDataDidChange(const std::shared_ptr<ConfigurationData>& current) override;

 private:
  jweak mListener = nullptr;
  jobject mData = nullptr;
};

}  // namespace qel
