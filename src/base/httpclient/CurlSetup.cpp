/*
 * Puts the shared options on a libcurl handle and later helps to tell why a transfer stopped.
 * applyCurlHandleOptions settles the time limit from the handle's options and the process-wide
 * value, and its return value is what reachedTransferTimeLimit needs afterwards. The process-wide
 * value is atomic and read at set-up, so changing it leaves handles already set up as they are.
 */
#include "base/httpclient/CurlSetup.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

#include "base/httpclient/EasyRequest.h"

namespace qel {

namespace {

// Requests and redirects may only use these schemes: never file://, ftp:// or others.
constexpr const char* kAllowedProtocols = "http,https";

curl_socket_t openSocket(void*, curlsocktype, curl_sockaddr* address) {
  return ::socket(address->family, address->socktype, address->protocol);
}

int closeSocket(void*, curl_socket_t fd) { return ::close(fd); }

std::atomic<long> gTransferTimeLimitMs{kDefaultTransferTimeLimitMs};

// With the default in force, own = 8000 gives 8000, kNoTransferTimeLimit gives 0, which libcurl
// takes as no limit, and 0 gives 30000.
long effectiveTimeLimit(long own) {
  if (own > 0) return own;
  if (own == kNoTransferTimeLimit) return 0;
  return gTransferTimeLimitMs.load();
}

}  // namespace

void setTransferTimeLimit(long ms) { gTransferTimeLimitMs.store(ms > 0 ? ms : kDefaultTransferTimeLimitMs); }

long getTransferTimeLimit() { return gTransferTimeLimitMs.load(); }

long applyCurlHandleOptions(CURL* h, const CurlHandleOptions& o) {
  if (!h) return 0;
  const long timeLimitMs = o.largeBody ? 0 : effectiveTimeLimit(o.timeoutMs);
  const long lowSpeedLimit = o.largeBody ? kLargeBodyLowSpeedBytesPerSecond : o.lowSpeedBytesPerSecond;
  const long lowSpeedTime = o.largeBody ? kLargeBodyLowSpeedSeconds : o.lowSpeedSeconds;
  // Keeps libcurl from using signals for time-outs, which would disturb a program with several
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, kAllowedProtocols);
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, kAllowedProtocols);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, o.verifyPeer ? 1L : 0L);
  // 2 is libcurl's value for requiring the certificate to match the host name.
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, o.verifyHost ? 2L : 0L);
  if (o.verifyPeer && !o.caFile.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, o.caFile.c_str());
  // 0 selects libcurl's built-in connect time-out; it does not switch the limit off.
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, o.connectTimeoutMs > 0 ? o.connectTimeoutMs : 0L);
  // Every small transfer ends within its limit, so one slow server never holds
  // a client's queue (or the one connection to a host) for longer.
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeLimitMs);
  // Options skipped here keep the handle's earlier values, which is why it has to be reset
  // beforehand.
  if (lowSpeedLimit >= 1 && lowSpeedTime >= 1) {
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, lowSpeedLimit);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, lowSpeedTime);
  }
  if (o.maxBodyBytes > 0) curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(o.maxBodyBytes));
  curl_easy_setopt(h, CURLOPT_DNS_CACHE_TIMEOUT, 600L);
  if (CURLSH* share = getCurlShare()) curl_easy_setopt(h, CURLOPT_SHARE, share);
  curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, &openSocket);
  curl_easy_setopt(h, CURLOPT_CLOSESOCKETFUNCTION, &closeSocket);
  return timeLimitMs;
}

bool reachedTransferTimeLimit(CURL* h, int result, long limitMs) {
  if (!h || result != CURLE_OPERATION_TIMEDOUT || limitMs <= 0) return false;
  curl_off_t totalUs = 0;
  if (curl_easy_getinfo(h, CURLINFO_TOTAL_TIME_T, &totalUs) != CURLE_OK) return false;
  // libcurl starts the limit's clock a moment before the one of the total time.
  constexpr curl_off_t kClockSkewUs = 10000;
  // With a limit of 30000 ms, a total of 29995000 us counts as reached, while a low-speed stop
  // after 20 seconds does not.
  return totalUs + kClockSkewUs >= static_cast<curl_off_t>(limitMs) * 1000;
}

bool fitsBodyLimit(int64_t soFar, size_t more, int64_t limit) {
  if (limit <= 0) return true;
  // Rejecting these first keeps limit - soFar from going negative, which the unsigned comparison
  // would read as a huge allowance.
  if (soFar < 0 || soFar > limit) return false;
  return static_cast<uint64_t>(more) <= static_cast<uint64_t>(limit - soFar);
}

}  // namespace qel
