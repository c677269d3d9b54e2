// One HTTP transfer: what to fetch and how, what came back, and the
// operations through which the transfer engine reports the transfer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/RefCntObj.h"
#include "base/httpclient/BodyBuffer.h"

namespace qel {

using HttpHeaderList = std::vector<std::pair<std::string, std::string>>;

class HttpRequest : public RefCntObj {
 public:
  HttpRequest();
  explicit HttpRequest(const char* url);
  explicit HttpRequest(const std::string& url);
  explicit HttpRequest(std::string&& url);

  // The operations below are called by the transfer engine on its driving thread.
  virtual bool isCancelled();
  // A result other than 0 aborts the transfer (engine error 42).
  virtual int onProgress(int64_t received, int64_t expectedTotal);
  // Returns the bytes taken; fewer than size x count fails the transfer (engine error 23).
  virtual size_t onData(const void* data, size_t size, size_t count);
  virtual void onComplete(bool ok, int32_t httpStatus);
  virtual void onReport(bool ok, const std::string& url, int64_t contentLength, int32_t httpStatus);
  // Called before a retry so the next attempt starts with an empty body.
  virtual void resetBody();
  virtual bool consumeRetry();

  // Set by the creator before the request is handed to a client.
  std::string url;
  HttpHeaderList requestHeaders;
  std::string userAgent;
  int32_t id;
  int32_t group = 0;
  int32_t retriesLeft = 3;
  bool acceptGzip = false;
  bool followRedirects = false;
  int32_t maxRedirects = 10;
  bool headOnly = false;
  // Whole transfer: 0 the process-wide transfer time limit, -1 none (see CurlSetup.h).
  int32_t timeoutMs = 0;
  // The body can be large (a resource package, configuration file, landmark
  // model, traffic feed): no limit on the whole transfer and the large-body
  // low-speed limit instead of timeoutMs and the low-speed fields (see CurlSetup.h).
  bool largeBody = false;
  int32_t connectTimeoutMs = 5000;
  bool forbidReuse = false;
  bool verifyPeer = true;
  bool verifyHost = true;
  std::string caFile;
  int64_t ifModifiedSince = 0;  // seconds since 1970; 0: unconditional
  int64_t lowSpeedLimit = 0;    // bytes per second
  int64_t lowSpeedTime = 0;     // seconds
  // Most body bytes taken; a larger body fails the transfer (0: no limit).
  int64_t maxBodyBytes = kDefaultMaxBodyBytes;
  bool wantsProgress = false;
  bool wantsHeaders = false;

  // Written by the transfer engine (values of the last attempt).
  bool succeeded = false;
  int64_t fileTime = -1;
  int32_t httpStatus = 0;
  int64_t contentLength = 0;  // also read by sinks to size their buffers
  int64_t totalTime = 0;      // microseconds
  int64_t transferResult = 0;
  int32_t errorCode = 0;
  HttpHeaderList responseHeaders;

  // Called once when the request is finished for good.
  std::function<void(HttpRequest*)> completionHandler;

 protected:
  ~HttpRequest() override;
};

}  // namespace qel
