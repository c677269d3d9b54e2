// The transfer of one dispatcher work item; holds the item only weakly.
#pragma once

#include <memory>
#include <vector>

#include "base/httpclient/BodyBuffer.h"
#include "base/httpclient/HttpRequest.h"
#include "base/httpclient/Request.h"

namespace qel::http {

class UrlRequest : public HttpRequest {
 public:
  explicit UrlRequest(const std::shared_ptr<Request>& item);

  std::shared_ptr<Request> item() const { return mItem.lock(); }
  std::vector<uint8_t>& body() { return mBody.bytes(); }

  bool isCancelled() override;
  size_t onData(const void* data, size_t size, size_t count) override;
  void resetBody() override;
  // Asks the item, and counts: an item that always wants another try still
  // fails for good once the request's retries are used up.
  bool consumeRetry() override;

 protected:
  ~UrlRequest() override;

 private:
  std::weak_ptr<Request> mItem;
  BodyBuffer mBody;
};

}  // namespace qel::http
