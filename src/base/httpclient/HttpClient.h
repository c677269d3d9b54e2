// Transfer engine over one libcurl multi handle: request groups with limits
// on concurrent transfers, retries after a fixed delay, cancellation, and a
// perform pass that the owning thread calls repeatedly. All operations of one
// client must run on the thread that calls its perform.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "base/httpclient/EasyRequest.h"
#include "base/httpclient/HttpRequest.h"

namespace qel {

class HttpClient {
 public:
  // Delay before a failed transfer is tried again.
  static constexpr int64_t kRetryDelayMs = 3000;

  // Uses the process-wide user agent as it is now.
  explicit HttpClient(int32_t maxConnections);
  HttpClient(std::string userAgent, int32_t maxConnections);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  void setMaxHostConnections(int32_t count);
  // 0: no limit.
  void setGroupLimit(int32_t group, int32_t limit);
  // Takes a reference; nothing starts before the next perform pass.
  void addRequest(HttpRequest* request);
  // Drops the request wherever it is, silently (no callbacks, no completion handler).
  void cancelRequest(HttpRequest* request);
  // The server a transfer to url connects to, as libcurl counts connections
  // per host: scheme, host and port (the scheme's default when none is
  // written), in lower case.
  static std::string hostKey(const std::string& url);

  // One pass; false after a failure of the multi interface. outstanding gets
  // running + pending + waiting-for-retry requests.
  bool perform(int32_t* outstanding);

 private:
  struct Private;
  struct RetryEntry {
    HttpRequest* request;
    int64_t dueMs;
  };

  bool performMulti(int* running);
  // Completes the transfers that libcurl reports finished; finished is set
  // when there was one. False after a failure of the multi interface.
  bool readFinished(int* running, bool* finished);
  void moveDueRetries();
  // Starts pending requests within their group limits, then hands waiting
  // transfers to libcurl; returns how many it handed over.
  int32_t startPending();
  void admitPending();
  // Hands waiting transfers whose connection is free to libcurl; returns how many.
  int32_t startWaiting();
  void failToStart(EasyRequest* easy);
  // Takes a finished transfer off the client's lists and out of libcurl.
  void detach(EasyRequest* easy);
  // Reports a detached transfer's result (or queues its retry) and deletes it.
  void complete(EasyRequest* easy, int result);
  void addRetry(HttpRequest* request);
  int32_t countOutstanding(int running) const;

  std::unique_ptr<Private> d;
  std::deque<RetryEntry> mRetryList;
};

}  // namespace qel
