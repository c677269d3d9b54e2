// Listener of the request handles (download progress, outcome and reports).
#pragma once

#include <cstdint>
#include <string>

namespace qel {

// A forward declaration is enough for pointers and avoids an include cycle, as the header of
// RequestHandleBase includes this one.
class RequestHandleBase;

class RequestHandleCallback {
 public:
  virtual ~RequestHandleCallback() = default;

  // The handle's own counter is cleared only after this call returns.
  virtual void onRequestRetry(RequestHandleBase* handle, uint64_t bytesReceived) = 0;
  virtual void onProgress(RequestHandleBase* handle, uint64_t bytesWritten) = 0;
  virtual void onSuccess(RequestHandleBase* handle) = 0;
  // The HTTP status if the transfer itself finished, otherwise the request's errorCode.
  virtual void onFileRequestError(RequestHandleBase* handle, int32_t code) = 0;
  virtual void onReportSuccess(RequestHandleBase* handle, const std::string& url, int64_t contentLength) = 0;
  virtual void onReportError(RequestHandleBase* handle, const std::string& url, int64_t contentLength,
                             int32_t errorCode) = 0;
};

}  // namespace qel
