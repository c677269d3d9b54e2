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

// The limit on a whole transfer that handles get when they name none of their
// own (setTransferTimeLimit changes it for the process).
constexpr long kDefaultTransferTimeLimitMs = 30000;
// A timeoutMs that asks for no limit on the whole transfer: only for long file
// downloads that report progress, can be stopped and carry a low-speed limit.
constexpr long kNoTransferTimeLimit = -1;
// Downloads that can be large (resource packages, configuration files,
// landmark models, traffic feeds) have no limit on the whole transfer, so that
// a steady slow link finishes them; they end when they stay slower than this
// many bytes per second for kLargeBodyLowSpeedSeconds, so that a trickle ends.
constexpr long kLargeBodyLowSpeedBytesPerSecond = 1024;
constexpr long kLargeBodyLowSpeedSeconds = 15;

struct CurlHandleOptions {
  long connectTimeoutMs = 5000;
  // Whole transfer: above 0 the handle's own limit, 0 the process-wide
  // transfer time limit, kNoTransferTimeLimit none.
  long timeoutMs = 0;
  // The body can be large: no limit on the whole transfer (timeoutMs is not
  // used) and the large-body low-speed limit instead of the one below.
  bool largeBody = false;
  // The transfer ends when slower than this for lowSpeedSeconds; used only
  // when both are at least 1.
  long lowSpeedBytesPerSecond = 0;
  long lowSpeedSeconds = 0;
  // Most body bytes accepted; 0 only for requests without a body (HEAD).
  int64_t maxBodyBytes = kDefaultMaxBodyBytes;
  bool verifyPeer = true;
  bool verifyHost = true;
  std::string caFile;  // empty: the system's CA store
};

// Sets the common options on `handle`. Call it after curl_easy_reset and
// before the handle's own options (URL, sinks, ranges). Returns the limit on
// the whole transfer that the handle got, in ms (0: none).
long applyCurlHandleOptions(CURL* handle, const CurlHandleOptions& options);

// The limit on a whole transfer for handles without one of their own; 0 or
// less restores kDefaultTransferTimeLimitMs. Transfers set up afterwards use it.
void setTransferTimeLimit(long ms);
long getTransferTimeLimit();

// True when a transfer that ended with `result` was stopped by its limit on the
// whole transfer (`limitMs`, as applyCurlHandleOptions returned it), not by the
// low-speed or the connect limit, which end with the same code.
bool reachedTransferTimeLimit(CURL* handle, int result, long limitMs);

// True when `more` bytes after the `soFar` already taken stay within `limit`
// (a limit of 0 or less accepts everything). Sinks call it so that a body
// without a Content-Length cannot grow past the limit either.
bool fitsBodyLimit(int64_t soFar, size_t more, int64_t limit);

}  // namespace qel
