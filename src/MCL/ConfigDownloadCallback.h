// Forwards a configuration fetcher's per-file reports to the loader's listener.
#pragma once

#include "MCL/util/DownloadCallback.h"

namespace qel {

class ConfigurationLoaderListener;

class ConfigDownloadCallback : public DownloadCallback {
 public:
  ConfigDownloadCallback() = default;
  ~ConfigDownloadCallback() override = default;

  // Not owned; the loader keeps the listener alive.
  void setListener(ConfigurationLoaderListener* listener) { mListener = listener; }

  void downloadSuccess(const std::string& url, uint64_t bytesReceived) override;
  void downloadError(const std::string& url, uint64_t bytesReceived, int32_t code) override;

 private:
  ConfigurationLoaderListener* mListener = nullptr;
};

}  // namespace qel
