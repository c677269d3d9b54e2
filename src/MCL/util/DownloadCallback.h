// Listener of the single files of a batch of downloads.
#pragma once

#include <cstdint>
#include <string>

namespace qel {

class DownloadCallback {
 public:
  virtual ~DownloadCallback() = default;

  // The transfer completed (whatever its HTTP status).
  virtual void downloadSuccess(const std::string& url, uint64_t bytesReceived) = 0;
  // The transfer failed; code is the request error code.
  virtual void downloadError(const std::string& url, uint64_t bytesReceived, int32_t code) = 0;
};

}  // namespace qel
