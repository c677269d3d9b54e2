// Per-file reports of a configuration or resource load.
#pragma once

#include <cstdint>
#include <string>

namespace qel {

class LoaderListener {
 public:
  virtual ~LoaderListener() = default;

  virtual void downloadSuccess(const std::string& url, uint64_t bytesReceived) = 0;
  virtual void downloadError(const std::string& url, uint64_t bytesReceived, int32_t code) = 0;
};

}  // namespace qel
