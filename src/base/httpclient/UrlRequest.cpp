/*
 * Carries out the transfer of a queued item and collects the answer in mBody. Once the item is
 * gone, the transfer counts as cancelled and gets no further try.
 */
#include "base/httpclient/UrlRequest.h"

namespace qel::http {

UrlRequest::UrlRequest(const std::shared_ptr<Request>& item) : HttpRequest(item->getUrl()), mItem(item) {}

UrlRequest::~UrlRequest() = default;

bool UrlRequest::isCancelled() {
  std::shared_ptr<Request> item = mItem.lock();
  if (!item) return true;
  return item->preempt();
}

size_t UrlRequest::onData(const void* data, size_t size, size_t count) {
  return mBody.append(data, size * count, contentLength, maxBodyBytes);
}

void UrlRequest::resetBody() { mBody.reset(); }

bool UrlRequest::consumeRetry() {
  std::shared_ptr<Request> item = mItem.lock();
  // shouldRetry is asked last, only while retries remain.
  if (!item || retriesLeft <= 0 || !item->shouldRetry()) return false;
  --retriesLeft;
  return true;
}

}  // namespace qel::http
