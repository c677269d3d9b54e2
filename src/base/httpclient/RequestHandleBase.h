// A request that reports its outcome to a RequestHandleCallback listener.
#pragma once

#include <cstdint>
#include <string>

#include "base/httpclient/HttpRequest.h"
#include "base/httpclient/RequestHandleCallback.h"

namespace qel {

class RequestHandleBase : public HttpRequest {
 public:
  // Accepts gzip and allows three retries.
  RequestHandleBase(const std::string& url, uint64_t expectedSize, void* context);

  void setCallback(RequestHandleCallback* callback) { mCallback = callback; }
  uint64_t getExpectedSize() const { return mExpectedSize; }
  uint64_t getReceivedBytes() const { return mReceivedBytes; }
  void* getContext() const { return mContext; }

  size_t onData(const void* data, size_t size, size_t count) override;
  void onComplete(bool ok, int32_t httpStatus) override;
  void onReport(bool ok, const std::string& url, int64_t contentLength, int32_t httpStatus) override;
  void resetBody() override;

 protected:
  ~RequestHandleBase() override;
  // The code handed to onFileRequestError for a failed or non-200 outcome.
  int32_t failureCode(bool ok, int32_t status) const { return ok ? status : errorCode; }

  RequestHandleCallback* mCallback = nullptr;  // not owned
  uint64_t mExpectedSize;                      // 0: unknown
  uint64_t mReceivedBytes = 0;
  void* mContext;  // not owned
};

}  // namespace qel
