// Drives one batch of downloads to its end on the calling thread: every
// transfer ended, the first one failed, or the batch was cancelled.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "base/httpclient/RequestHandleCallback.h"

namespace qel {

class DownloadCallback;
class HttpClient;
class MultiDownloadCallback;
class RequestHandleBase;

class MultiDownloader : public RequestHandleCallback {
 public:
  // Option bits.
  enum : uint8_t {
    kNoBatchProgress = 0x01,
    kNoRetries = 0x02,
  };
  // Batch progress from received data reaches the listener at most this often.
  static constexpr int64_t kProgressIntervalMs = 500;

  ~MultiDownloader() override;
  MultiDownloader(const MultiDownloader&) = delete;
  MultiDownloader& operator=(const MultiDownloader&) = delete;

  void setMultiDownloadCallback(std::shared_ptr<MultiDownloadCallback> callback);
  void setDownloadCallback(std::shared_ptr<DownloadCallback> callback);

  // Makes the handle report to this downloader and hands it to the client,
  // which takes its own reference.
  void addHandle(RequestHandleBase* handle);

  // True when every added transfer succeeded; false after a failure or a cancel.
  bool run();
  // Callable from any thread; takes effect before the next client pass.
  void cancel();

  bool isCancelled() const { return mCancelled.load(); }
  bool isFailed() const { return mFailed; }
  int32_t getErrorCode() const { return mErrorCode; }
  uint32_t getFinishedFiles() const { return mFinishedFiles; }
  uint32_t getAddedFiles() const { return mAddedFiles; }
  uint64_t getReceivedBytes() const { return mReceivedBytes; }
  uint64_t getExpectedBytes() const { return mExpectedBytes; }

  void onRequestRetry(RequestHandleBase* handle, uint64_t bytesReceived) override;
  void onProgress(RequestHandleBase* handle, uint64_t bytesWritten) override;
  void onSuccess(RequestHandleBase* handle) override;
  void onFileRequestError(RequestHandleBase* handle, int32_t code) override;
  void onReportSuccess(RequestHandleBase* handle, const std::string& url, int64_t contentLength) override;
  void onReportError(RequestHandleBase* handle, const std::string& url, int64_t contentLength,
                     int32_t errorCode) override;

 protected:
  MultiDownloader(std::shared_ptr<HttpClient> client, uint8_t options);

 private:
  void reportProgress();
  bool reportsProgress() const;

  std::shared_ptr<HttpClient> mClient;
  std::shared_ptr<MultiDownloadCallback> mMultiCallback;
  std::shared_ptr<DownloadCallback> mDownloadCallback;
  uint32_t mFinishedFiles = 0;
  uint32_t mAddedFiles = 0;
  uint64_t mExpectedBytes = 0;
  uint64_t mReceivedBytes = 0;
  bool mFailed = false;
  int32_t mErrorCode = 0;
  std::atomic<bool> mCancelled{false};
  int64_t mLastReportMs = 0;
  uint8_t mOptions;
};

}  // namespace qel
