/*
 * Counts the bytes of a transfer without storing them and turns its end into calls on the
 * listener. The count grows in onData and goes back to zero in resetBody, which first reports the
 * old count as a retry. Without a listener, outcomes are dropped silently.
 */
#include "base/httpclient/RequestHandleBase.h"

namespace qel {

RequestHandleBase::RequestHandleBase(const std::string& requestUrl, uint64_t expectedSize, void* context)
    : HttpRequest(requestUrl), mExpectedSize(expectedSize), mContext(context) {
  acceptGzip = true;
  retriesLeft = 3;
}

RequestHandleBase::~RequestHandleBase() = default;

size_t RequestHandleBase::onData(const void*, size_t size, size_t count) {
  mReceivedBytes += size * count;
  return size * count;
}

void RequestHandleBase::onComplete(bool ok, int32_t status) {
  if (!mCallback) return;
  if (ok && status == 200) {
    mCallback->onSuccess(this);
  } else {
    // A transfer that ran but ended with 404 hands over 404; one that broke off hands over
    // errorCode.
    mCallback->onFileRequestError(this, failureCode(ok, status));
  }
}

void RequestHandleBase::onReport(bool ok, const std::string& reportUrl, int64_t length, int32_t) {
  if (!mCallback) return;
  if (ok) {
    mCallback->onReportSuccess(this, reportUrl, length);
  } else {
    mCallback->onReportError(this, reportUrl, length, errorCode);
  }
}

void RequestHandleBase::resetBody() {
  if (mCallback) mCallback->onRequestRetry(this, mReceivedBytes);
  mReceivedBytes = 0;
}

}  // namespace qel
