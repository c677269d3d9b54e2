// One look-up of another tile host for a layer: a JSON reply {"uri": "..."}.
#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "base/httpclient/BufferRequest.h"

namespace qel {

class AlternateHostRequest : public BufferRequest {
 public:
  AlternateHostRequest(const std::string& url, std::function<void(std::string)> onResult);

  void onComplete(bool ok, int32_t httpStatus) override;
  void cancel();
  // The "uri" string of a reply body; empty when the body does not give one.
  static std::string parseUri(const std::vector<uint8_t>& body);

 protected:
  ~AlternateHostRequest() override;

 private:
  std::mutex mutex;
  std::function<void(std::string)> onResult;
  bool cancelled = false;
};

}  // namespace qel
