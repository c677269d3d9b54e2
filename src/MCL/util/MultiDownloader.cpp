/*
 * Runs a batch of transfers by calling the HTTP client in a loop until none is outstanding.
 * addHandle registers the downloader as the listener of each handle; during the passes the
 * handles' callbacks update the shared counters and the failure state, which run reads after each
 * pass. Listeners and handles are set up before run, which reports the start, one outcome and the
 * end.
 */
#include "MCL/util/MultiDownloader.h"

#include "MCL/util/DownloadCallback.h"
#include "MCL/util/MultiDownloadCallback.h"
#include "base/Log.h"
#include "base/TimeUtil.h"
#include "base/httpclient/HttpClient.h"
#include "base/httpclient/RequestHandleBase.h"

namespace qel {

namespace {

constexpr const char* kTag = "MultiDownloader";

}  // namespace

MultiDownloader::MultiDownloader(std::shared_ptr<HttpClient> client, uint8_t options)
    : mClient(std::move(client)), mOptions(options) {}

MultiDownloader::~MultiDownloader() = default;

void MultiDownloader::setMultiDownloadCallback(std::shared_ptr<MultiDownloadCallback> callback) {
  mMultiCallback = std::move(callback);
}

void MultiDownloader::setDownloadCallback(std::shared_ptr<DownloadCallback> callback) {
  mDownloadCallback = std::move(callback);
}

void MultiDownloader::addHandle(RequestHandleBase* handle) {
  if (!handle) return;
  handle->setCallback(this);
  if (mOptions & kNoRetries) handle->retriesLeft = 0;
  // Configuration files and resource packages can be large.
  handle->largeBody = true;
  // The totals grow here, before any data arrives, so progress is measured against everything
  // added so far.
  ++mAddedFiles;
  mExpectedBytes += handle->getExpectedSize();
  if (mClient) mClient->addRequest(handle);
}

bool MultiDownloader::run() {
  if (mMultiCallback) mMultiCallback->onStarted();
  bool succeeded = false;
  bool failed = false;
  // Tested before each pass, so a batch cancelled before run performs no pass at all.
  while (!mCancelled.load()) {
    int32_t outstanding = 0;
    // mFailed is tested before the outstanding count: a failed transfer may leave nothing
    // outstanding, and the batch would then pass for a success.
    if (!mClient || !mClient->perform(&outstanding) || mFailed) {
      failed = true;
      break;
    }
    if (outstanding == 0) {
      succeeded = true;
      break;
    }
  }
  if (mMultiCallback) {
    if (succeeded) {
      mMultiCallback->onSuccess();
    } else if (failed) {
      mMultiCallback->onError(mErrorCode);
    }
    mMultiCallback->onFinished();
  }
  return succeeded;
}

void MultiDownloader::cancel() { mCancelled.store(true); }

// Also tests the listener, which reportProgress dereferences without a check of its own.
bool MultiDownloader::reportsProgress() const { return !(mOptions & kNoBatchProgress) && mMultiCallback; }

void MultiDownloader::reportProgress() {
  mMultiCallback->onProgress(mFinishedFiles, mAddedFiles, mReceivedBytes, mExpectedBytes);
  mLastReportMs = getElapsedMilliseconds();
}

void MultiDownloader::onRequestRetry(RequestHandleBase*, uint64_t bytesReceived) {
  QEL_ASSERT(bytesReceived <= mReceivedBytes);
  // The failed attempt's bytes are taken back so that the retry does not count them twice: 700
  // received less 300 gives 400. The total is unsigned, so a larger deduction stops at 0 instead
  // of wrapping.
  mReceivedBytes = bytesReceived <= mReceivedBytes ? mReceivedBytes - bytesReceived : 0;
  if (reportsProgress()) reportProgress();
}

void MultiDownloader::onProgress(RequestHandleBase*, uint64_t bytesWritten) {
  mReceivedBytes += bytesWritten;
  // After a report at 1000 ms, data triggers the next one from 1500 ms on. Reports on a finish, a
  // retry or an error skip this wait but restart it.
  if (reportsProgress() && getElapsedMilliseconds() >= mLastReportMs + kProgressIntervalMs) reportProgress();
}

void MultiDownloader::onSuccess(RequestHandleBase*) {
  ++mFinishedFiles;
  if (reportsProgress()) reportProgress();
}

void MultiDownloader::onFileRequestError(RequestHandleBase*, int32_t code) {
  logError(kTag, "onFileRequestError: errorCode(%d)", code);
  if (reportsProgress()) reportProgress();
  // Keeps the first failure's code; later failures do not overwrite it.
  if (!mFailed) {
    mFailed = true;
    mErrorCode = code;
  }
}

void MultiDownloader::onReportSuccess(RequestHandleBase* handle, const std::string& url, int64_t) {
  if (mDownloadCallback) mDownloadCallback->downloadSuccess(url, handle ? handle->getReceivedBytes() : 0);
}

void MultiDownloader::onReportError(RequestHandleBase* handle, const std::string& url, int64_t, int32_t errorCode) {
  if (mDownloadCallback) mDownloadCallback->downloadError(url, handle ? handle->getReceivedBytes() : 0, errorCode);
}

}  // namespace qel
