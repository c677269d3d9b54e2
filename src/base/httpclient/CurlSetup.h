// The options every libcurl easy handle of the engine carries, set in one place:
// http and https only (also for redirects), TLS checks, time-outs, a body size
// limit, the shared DNS / TLS-session cache and our own socket functions.
#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/httpclient/BodyBuffer.h"

namespace qel {

struct CurlHandleOptions {
  long connectTimeoutMs = 5000;
  long timeoutMs = 0;  // whole transfer; 0: none
  // Most body bytes accepted; 0 only for requests without a body (HEAD).
  int64_t maxBodyBytes = kDefaultMaxBodyBytes;
  bool verifyPeer = true;
  bool verifyHost = true;
  std::string caFile;  // empty: the system's CA store
};

// Sets the common options on `handle`. Call it after curl_easy_reset and
// before the handle's own options (URL, sinks, ranges).
void applyCurlHandleOptions(CURL* handle, const CurlHandleOptions& options);

// True when `more` bytes after the `soFar` already taken stay within `limit`
// (a limit of 0 or less accepts everything). Sinks call it so that a body
// without a Content-Length cannot grow past the limit either.
bool fitsBodyLimit(int64_t soFar, size_t more, int64_t limit);

}  // namespace qel
