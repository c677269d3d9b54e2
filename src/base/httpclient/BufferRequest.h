// An HTTP request that keeps the response body in memory.
#pragma once

#include <string>
#include <vector>

#include "base/httpclient/BodyBuffer.h"
#include "base/httpclient/HttpRequest.h"

namespace qel {

class BufferRequest : public HttpRequest {
 public:
  using HttpRequest::HttpRequest;

  size_t onData(const void* data, size_t size, size_t count) override;
  void resetBody() override;

  std::vector<uint8_t>& body() { return mBody.bytes(); }
  const std::vector<uint8_t>& body() const { return mBody.bytes(); }
  bool isSized() const { return mBody.isSized(); }

 protected:
  ~BufferRequest() override;

 private:
  BodyBuffer mBody;
};

}  // namespace qel
