// One HttpRequest bound to one libcurl easy handle, and the process-wide
// libcurl set-up (global state, the shared DNS / TLS-session cache, the user agent).
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <memory>
#include <string>

#include "base/httpclient/CurlSetup.h"
#include "base/httpclient/HttpRequest.h"

// Counted use of libcurl's global state and the share handle; the first use
// sets them up, the last one tears them down.
void acquireCurlGlobal();
void releaseCurlGlobal();
// The process-wide share handle, null while no use is held.
CURLSH* getCurlShare();
// Lock callbacks of the share handle.
void lockFunction(CURL* handle, curl_lock_data data, curl_lock_access access, void* user);
void unlockFunction(CURL* handle, curl_lock_data data, void* user);

namespace qel {

// Engine error code of a libcurl result: the codes callers act on pass
// through, every other failure becomes 1000.
int32_t mapCurlError(int curlCode);
// Network-level failures that the client tries again.
bool isRetryableCurlResult(int curlCode);

void setUserAgent(std::string&& userAgent);
std::string getUserAgent();

class EasyRequest {
 public:
  // Takes one reference to the request for its own life.
  explicit EasyRequest(HttpRequest* request);
  ~EasyRequest();
  EasyRequest(const EasyRequest&) = delete;
  EasyRequest& operator=(const EasyRequest&) = delete;

  // False when libcurl could not make a handle.
  bool isValid() const { return mHandle != nullptr; }
  CURL* handle() const { return mHandle.get(); }
  HttpRequest* request() const { return mRequest; }
  void setUserAgent(const std::string& userAgent);
  // True when the attempt that ended with `result` was stopped by its limit on the whole transfer.
  bool reachedTimeLimit(int result) const { return reachedTransferTimeLimit(mHandle.get(), result, mTimeLimitMs); }
  long timeLimitMs() const { return mTimeLimitMs; }

  // Fills the request's out fields from the finished attempt and tells it.
  void finishSucceeded();
  void finishFailed();

 private:
  struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
  };
  struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
  };

  void setUp();
  void readTransferInfo(bool withFileTime);

  static size_t writeCallback(char* data, size_t size, size_t count, void* user);
  static size_t headerCallback(char* line, size_t size, size_t count, void* user);
  static int progressCallback(void* user, curl_off_t total, curl_off_t received, curl_off_t, curl_off_t);

  HttpRequest* mRequest;
  std::unique_ptr<CURL, EasyDeleter> mHandle;
  std::unique_ptr<curl_slist, ListDeleter> mHeaderList;
  bool mFirstData = false;
  long mTimeLimitMs = 0;
  HttpHeaderList mHeaders;
};

}  // namespace qel
