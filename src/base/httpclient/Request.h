// A work item of the cached request dispatcher, shared by pointer between
// its creator and the dispatcher.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/httpclient/CacheStore.h"
#include "base/httpclient/Response.h"

namespace qel::http {

class Request {
 public:
  // Reasons of onFailure.
  static constexpr int32_t kTransferFailed = 1;  // no response
  static constexpr int32_t kClientError = 2;     // status 400 to 499
  static constexpr int32_t kOtherStatus = 3;     // neither 2xx nor 304

  Request() = default;
  explicit Request(std::string requestUrl) : url(std::move(requestUrl)) {}
  virtual ~Request() = default;

  virtual std::string getUrl() const { return url; }
  // Asked on the dispatcher thread when the item is taken from the queue and
  // again just before its transfer starts; true ends the dispatcher's work on it.
  virtual bool preempt() = 0;
  // Whether a failed transfer may be tried again.
  virtual bool shouldRetry() { return false; }
  // Whether a body is whole and may be cached. A body without a length ends
  // when the connection closes, so one cut short also arrives as a 200; an
  // item that can tell answers false for it, and a cached one is fetched again.
  virtual bool isWholeBody(const std::vector<uint8_t>& body) const {
    (void)body;
    return true;
  }
  // The callee may take the response.
  virtual void onResponse(std::unique_ptr<Response>& response) = 0;
  virtual void onFailure(int32_t reason, std::unique_ptr<Response>& response) = 0;

  std::string url;  // also the cache key
  std::shared_ptr<CacheStore::Entry> keptEntry;  // the stale entry a conditional request revalidates
  bool useCache = true;
  // The body can be large: see HttpRequest::largeBody.
  bool largeBody = false;
  bool acceptGzip = false;
  bool verifyPeer = true;
  bool verifyHost = true;
  std::string caFile;
  int64_t maxAge = -1;  // seconds from serverDate; negative: no local limit
};

}  // namespace qel::http
