// The CCTV feed's request: buffers the body and parses it on status 200.
#pragma once

#include <memory>

#include "MapEngine/Traffic/TrafficFeedCallbacks.h"
#include "MapEngine/Traffic/TrafficFeedParsers.h"
#include "base/httpclient/BufferRequest.h"

namespace qel {

class CctvDataRequest : public BufferRequest, public CctvDataParser {
 public:
  CctvDataRequest();
  void onComplete(bool ok, int32_t httpStatus) override;
  void onReport(bool ok, const std::string& url, int64_t contentLength, int32_t httpStatus) override;

  const std::shared_ptr<CctvDataMap>& getResult() const { return result; }
  CctvDataCallback* owner = nullptr;

 protected:
  ~CctvDataRequest() override;

 private:
  std::shared_ptr<CctvDataMap> result;
};

}  // namespace qel
