#include "base/httpclient/CurlSetup.h"

#include <sys/socket.h>
#include <unistd.h>

#include "base/httpclient/EasyRequest.h"

namespace qel {

namespace {

// Requests and redirects may only use these schemes: never file://, ftp:// or others.
constexpr const char* kAllowedProtocols = "http,https";

curl_socket_t openSocket(void*, curlsocktype, curl_sockaddr* address) {
  return ::socket(address->family, address->socktype, address->protocol);
}

int closeSocket(void*, curl_socket_t fd) { return ::close(fd); }

}  // namespace

void applyCurlHandleOptions(CURL* h, const CurlHandleOptions& o) {
  if (!h) return;
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, kAllowedProtocols);
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, kAllowedProtocols);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, o.verifyPeer ? 1L : 0L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, o.verifyHost ? 2L : 0L);
  if (o.verifyPeer && !o.caFile.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, o.caFile.c_str());
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, o.connectTimeoutMs > 0 ? o.connectTimeoutMs : 0L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, o.timeoutMs > 0 ? o.timeoutMs : 0L);
  if (o.maxBodyBytes > 0) curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(o.maxBodyBytes));
  curl_easy_setopt(h, CURLOPT_DNS_CACHE_TIMEOUT, 600L);
  if (CURLSH* share = getCurlShare()) curl_easy_setopt(h, CURLOPT_SHARE, share);
  curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, &openSocket);
  curl_easy_setopt(h, CURLOPT_CLOSESOCKETFUNCTION, &closeSocket);
}

bool fitsBodyLimit(int64_t soFar, size_t more, int64_t limit) {
  if (limit <= 0) return true;
  if (soFar < 0 || soFar > limit) return false;
  return static_cast<uint64_t>(more) <= static_cast<uint64_t>(limit - soFar);
}

}  // namespace qel
