/*
 * Binds one HttpRequest to one libcurl easy handle and keeps libcurl's process-wide state alive
 * while clients use it. The constructor turns the request's fields into handle options. During the
 * transfer, static callbacks get the EasyRequest back from their user pointer and pass body and
 * progress on to the request, while header lines collect in mHeaders. When an attempt ends, one of
 * the two finish methods copies libcurl's results into the request before notifying it. The global
 * part counts its users under one mutex, and the share handle has a separate mutex for each kind
 * of data.
 */
#include "base/httpclient/EasyRequest.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <mutex>

#include "base/Globals.h"
#include "base/Log.h"
#include "base/StringUtil.h"
#include "base/httpclient/CurlSetup.h"

namespace {

constexpr const char* kTag = "HttpClient";

// None of these is destroyed by the exit handlers: transfers on worker threads
// may still use them.
std::mutex& globalMutex() {
  // Created on first use, so code that runs during static initialisation can already take it.
  static std::mutex& m = *new std::mutex();
  return m;
}
std::mutex& gShareMutex = *new std::mutex();
std::mutex& gDnsMutex = *new std::mutex();
std::mutex& gSslMutex = *new std::mutex();
int32_t gCurlUsers = 0;
CURLSH* gShare = nullptr;

// Covers the two kinds of data that acquireCurlGlobal shares, plus the kind libcurl uses to guard
// the share handle itself. Sharing another kind needs a mutex and a case here, or its callbacks
// would lock nothing.
std::mutex* lockFor(curl_lock_data data) {
  switch (data) {
    case CURL_LOCK_DATA_SHARE:
      return &gShareMutex;
    case CURL_LOCK_DATA_DNS:
      return &gDnsMutex;
    case CURL_LOCK_DATA_SSL_SESSION:
      return &gSslMutex;
    default:
      return nullptr;
  }
}

std::string& userAgentText() {
  static std::string& text = *new std::string(qel::defaultUserAgent);
  return text;
}

}  // namespace

void acquireCurlGlobal() {
  std::lock_guard<std::mutex> lock(globalMutex());
  if (gCurlUsers == 0) {
    curl_global_init(CURL_GLOBAL_ALL);
    gShare = curl_share_init();
    if (gShare) {
      // The lock callbacks are installed before any data is shared. They use other mutexes than
      // globalMutex, which is held here, so libcurl may call them during set-up and clean-up
      // without a deadlock.
      curl_share_setopt(gShare, CURLSHOPT_LOCKFUNC, lockFunction);
      curl_share_setopt(gShare, CURLSHOPT_UNLOCKFUNC, unlockFunction);
      curl_share_setopt(gShare, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
      curl_share_setopt(gShare, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
  }
  ++gCurlUsers;
}

void releaseCurlGlobal() {
  std::lock_guard<std::mutex> lock(globalMutex());
  // A release without a matching acquire leaves the count at 0 instead of driving it negative,
  // which would make the next acquire skip the set-up.
  if (gCurlUsers <= 0) return;
  if (--gCurlUsers == 0) {
    // The share handle belongs to libcurl's global state, so it goes before curl_global_cleanup.
    if (gShare) curl_share_cleanup(gShare);
    gShare = nullptr;
    curl_global_cleanup();
  }
}

// The lock covers only reading the pointer. The caller must hold its own use of the global state
// for as long as it works with the handle.
CURLSH* getCurlShare() {
  std::lock_guard<std::mutex> lock(globalMutex());
  return gShare;
}

// The access argument is ignored: shared and exclusive requests both take the plain mutex, so
// readers of the same kind of data wait for each other.
void lockFunction(CURL*, curl_lock_data data, curl_lock_access, void*) {
  std::mutex* m = lockFor(data);
  QEL_ASSERT(m != nullptr);
  if (m) m->lock();
}

void unlockFunction(CURL*, curl_lock_data data, void*) {
  std::mutex* m = lockFor(data);
  QEL_ASSERT(m != nullptr);
  if (m) m->unlock();
}

namespace qel {

// HttpClient::failToStart passes CURLE_OUT_OF_MEMORY, for example, which is not listed and so
// becomes 1000.
int32_t mapCurlError(int code) {
  switch (code) {
    case CURLE_OK:
    case CURLE_URL_MALFORMAT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_PARTIAL_FILE:
    case CURLE_WRITE_ERROR:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_ABORTED_BY_CALLBACK:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
      return code;
    default:
      return 1000;
  }
}

// Narrower than the list in mapCurlError: a malformed URL would fail the same way again, and
// CURLE_ABORTED_BY_CALLBACK means the request itself stopped the transfer.
bool isRetryableCurlResult(int code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_PARTIAL_FILE:
    case CURLE_WRITE_ERROR:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
      return true;
    default:
      return false;
  }
}

void setUserAgent(std::string&& userAgent) { userAgentText() = std::move(userAgent); }

std::string getUserAgent() { return userAgentText(); }

EasyRequest::EasyRequest(HttpRequest* request) : mRequest(request), mHandle(curl_easy_init()) {
  mRequest->addRef();
  if (mHandle) setUp();
}

EasyRequest::~EasyRequest() {
  // The handle goes first because libcurl keeps only a pointer to the header list, and its
  // callbacks reach the request through this object.
  mHandle.reset();
  mHeaderList.reset();
  mRequest->release();
}

void EasyRequest::setUp() {
  CURL* h = mHandle.get();
  HttpRequest& r = *mRequest;
  CurlHandleOptions options;
  options.connectTimeoutMs = r.connectTimeoutMs;
  options.timeoutMs = r.timeoutMs;
  options.largeBody = r.largeBody;
  // Clamping keeps the 64-bit value within long, which has 32 bits on some platforms; a negative
  // limit such as -1 becomes 0.
  options.lowSpeedBytesPerSecond = static_cast<long>(std::clamp<int64_t>(r.lowSpeedLimit, 0, LONG_MAX));
  options.lowSpeedSeconds = static_cast<long>(std::clamp<int64_t>(r.lowSpeedTime, 0, LONG_MAX));
  // A HEAD response may announce a large Content-Length without sending a body, so the request's
  // body limit is not applied to it.
  options.maxBodyBytes = r.headOnly ? 0 : r.maxBodyBytes;
  options.verifyPeer = r.verifyPeer;
  options.verifyHost = r.verifyHost;
  options.caFile = r.caFile;
  mTimeLimitMs = applyCurlHandleOptions(h, options);
  if (r.wantsProgress) {
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &EasyRequest::progressCallback);
  } else {
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 1L);
  }
  if (r.wantsHeaders) {
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &EasyRequest::headerCallback);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
  }
  curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &EasyRequest::writeCallback);
  // HttpClient::readFinished reads this pointer back to find the EasyRequest of a finished handle.
  curl_easy_setopt(h, CURLOPT_PRIVATE, this);
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(h, CURLOPT_URL, r.url.c_str());
  // Without this, libcurl does not ask for the document time that readTransferInfo reads after a
  // success.
  curl_easy_setopt(h, CURLOPT_FILETIME, 1L);

  if (!r.verifyPeer || !r.verifyHost) {
    // Logged at the engine's one level so the warning is never filtered out.
    logError(kTag, "warning: request %d: TLS %s verification is off for %s", r.id,
             !r.verifyPeer ? (!r.verifyHost ? "peer and host" : "peer") : "host", r.url.c_str());
  }

  if (r.followRedirects) curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, static_cast<long>(r.maxRedirects));

  curl_slist* list = nullptr;
  for (const auto& header : r.requestHeaders) {
    std::string line = header.first + ": " + header.second;
    // On failure the append returns null and leaves the old list intact, so the result is checked
    // before it replaces the list.
    curl_slist* grown = curl_slist_append(list, line.c_str());
    if (!grown) break;
    list = grown;
  }
  mHeaderList.reset(list);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, list);

  if (r.ifModifiedSince != 0) {
    curl_easy_setopt(h, CURLOPT_TIMEVALUE_LARGE, static_cast<curl_off_t>(r.ifModifiedSince));
    curl_easy_setopt(h, CURLOPT_TIMECONDITION, static_cast<long>(CURL_TIMECOND_IFMODSINCE));
  }
  // libcurl also decodes the body, so onData receives unpacked bytes while the reported content
  // length is the packed size.
  if (r.acceptGzip) curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip");
  if (r.headOnly) curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  if (r.forbidReuse) curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
  // HttpClient calls setUserAgent after construction, so a non-empty client user agent replaces
  // this one.
  if (!r.userAgent.empty()) curl_easy_setopt(h, CURLOPT_USERAGENT, r.userAgent.c_str());
}

void EasyRequest::setUserAgent(const std::string& userAgent) {
  // libcurl copies the text, so the caller's string need not outlive the transfer.
  if (mHandle && !userAgent.empty()) curl_easy_setopt(mHandle.get(), CURLOPT_USERAGENT, userAgent.c_str());
}

// Returning anything but size * count makes libcurl end the transfer with CURLE_WRITE_ERROR.
// Exceptions are turned into 0 because they must not unwind through libcurl's C code.
size_t EasyRequest::writeCallback(char* data, size_t size, size_t count, void* user) {
  auto* self = static_cast<EasyRequest*>(user);
  HttpRequest& r = *self->mRequest;
  try {
    // Status and length are stored before the first onData, so a sink can already use them. An
    // unknown length (-1) or 0 leaves contentLength as it was.
    if (!self->mFirstData) {
      self->mFirstData = true;
      long status = 0;
      if (curl_easy_getinfo(self->mHandle.get(), CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status > 0)
        r.httpStatus = static_cast<int32_t>(status);
      curl_off_t length = -1;
      if (curl_easy_getinfo(self->mHandle.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
          length > 0)
        r.contentLength = length;
    }
    return r.onData(data, size, count);
  } catch (...) {
    logError(kTag, "request %d: sink failed", r.id);
    return 0;
  }
}

size_t EasyRequest::headerCallback(char* line, size_t size, size_t count, void* user) {
  auto* self = static_cast<EasyRequest*>(user);
  size_t bytes = size * count;
  try {
    std::string text(line, bytes);
    // A new status line starts another response (after a redirect or an
    // interim reply): only the final response's headers are kept.
    if (startsWith(text, "HTTP/")) {
      self->mHeaders.clear();
      return bytes;
    }
    size_t colon = text.find(':');
    if (colon == std::string::npos) return bytes;
    self->mHeaders.emplace_back(trimString(text.substr(0, colon)), trimString(text.substr(colon + 1)));
  } catch (...) {
    // Losing one header line is better than failing the transfer.
  }
  return bytes;
}

// A non-zero result aborts the transfer, and that failure is not retried. libcurl passes the total
// first, while onProgress takes the received count first.
int EasyRequest::progressCallback(void* user, curl_off_t total, curl_off_t received, curl_off_t, curl_off_t) {
  auto* self = static_cast<EasyRequest*>(user);
  try {
    return self->mRequest->onProgress(received, total);
  } catch (...) {
    return 1;
  }
}

// A status of 0 means that no response arrived. The collected headers are moved out, so this runs
// once per attempt.
void EasyRequest::readTransferInfo(bool withFileTime) {
  HttpRequest& r = *mRequest;
  CURL* h = mHandle.get();
  long status = 0;
  if (h) curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  curl_off_t length = -1;
  if (h && curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length > 0)
    r.contentLength = length;
  curl_off_t total = 0;
  if (h && curl_easy_getinfo(h, CURLINFO_TOTAL_TIME_T, &total) == CURLE_OK) r.totalTime = total;
  if (withFileTime) {
    curl_off_t fileTime = -1;
    if (!h || curl_easy_getinfo(h, CURLINFO_FILETIME_T, &fileTime) != CURLE_OK) fileTime = -1;
    r.fileTime = fileTime;
  }
  r.httpStatus = static_cast<int32_t>(status);
  r.responseHeaders = std::move(mHeaders);
  mHeaders.clear();
}

void EasyRequest::finishSucceeded() {
  HttpRequest& r = *mRequest;
  readTransferInfo(true);
  // This tells that the transfer ran to its end, not that the server agreed: the status goes to
  // onComplete separately, and FileRequestHandle accepts only 200.
  r.succeeded = true;
  r.onComplete(true, r.httpStatus);
  r.onReport(true, r.url, r.contentLength, r.httpStatus);
}

void EasyRequest::finishFailed() {
  HttpRequest& r = *mRequest;
  readTransferInfo(false);
  r.succeeded = false;
  // onComplete gets 0 even if a status had arrived. A 200 response cut off midway gives
  // onComplete(false, 0), while onReport still receives 200.
  r.onComplete(false, 0);
  r.onReport(false, r.url, r.contentLength, r.httpStatus);
}

}  // namespace qel
