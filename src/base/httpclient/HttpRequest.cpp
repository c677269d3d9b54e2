/*
 * Gives a transfer its default behaviour: an id taken from a shared counter, callbacks that accept
 * the data and report nothing, and a retry budget that consumeRetry counts down.
 */
#include "base/httpclient/HttpRequest.h"

#include <atomic>

namespace qel {

namespace {

std::atomic<int32_t> gNextRequestId{1};

// Relaxed order is enough: the ids only have to differ, and no other memory is published through
// the counter.
int32_t nextRequestId() { return gNextRequestId.fetch_add(1, std::memory_order_relaxed); }

}  // namespace

HttpRequest::HttpRequest() : id(nextRequestId()) {}

HttpRequest::HttpRequest(const char* text) : url(text ? text : ""), id(nextRequestId()) {}

HttpRequest::HttpRequest(const std::string& text) : url(text), id(nextRequestId()) {}

HttpRequest::HttpRequest(std::string&& text) : url(std::move(text)), id(nextRequestId()) {}

HttpRequest::~HttpRequest() = default;

bool HttpRequest::isCancelled() { return false; }

int HttpRequest::onProgress(int64_t, int64_t) { return 0; }

// Claims the whole block, so without an override the body is discarded and the transfer goes on.
size_t HttpRequest::onData(const void*, size_t size, size_t count) { return size * count; }

void HttpRequest::onComplete(bool, int32_t) {}

void HttpRequest::onReport(bool, const std::string&, int64_t, int32_t) {}

void HttpRequest::resetBody() {}

// With the default retriesLeft of 3, three calls return true and the fourth returns false.
bool HttpRequest::consumeRetry() {
  if (retriesLeft > 0) {
    --retriesLeft;
    return true;
  }
  return false;
}

}  // namespace qel
