// The accident feed's request: buffers the body and parses it on status 200.
#pragma once

#include <memory>

#include "MapEngine/Traffic/TrafficFeedCallbacks.h"
#include "base/httpclient/BufferRequest.h"

namespace qel {

class AccidentDataRequest : public BufferRequest {
 public:
  AccidentDataRequest();
  void onComplete(bool ok, int32_t httpStatus) override;
  void onReport(bool ok, const std::string& url, int64_t contentLength, int32_t httpStatus) override;

  const std::shared_ptr<AccidentDataMap>& getResult() const { return result; }
  AccidentDataCallback* owner = nullptr;

 protected:
  ~AccidentDataRequest() override;

 private:
  std::shared_ptr<AccidentDataMap> result;
};

}  // namespace qel
