#include "MapEngine/ZarnAPI/ZarnAPIClient.h"

#include <curl/curl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

#include "MapEngine/ZarnAPI/APIRequest.h"
#include "base/httpclient/EasyRequest.h"

namespace qel {

namespace {

curl_socket_t openSocket(void*, curlsocktype, struct curl_sockaddr* address) {
  return ::socket(address->family, address->socktype, address->protocol);
}

int closeSocket(void*, curl_socket_t socket) { return ::close(socket); }

struct EasyHandle {
  CURL* handle = curl_easy_init();
  ~EasyHandle() {
    if (handle) curl_easy_cleanup(handle);
  }
};

}  // namespace

ZarnAPIClient::ZarnAPIClient(const APIRequest* request)
    : mRequest(request), mBuffer(std::make_unique<qelBuffer<unsigned char>>(kInitialCapacity, kGrowthStep)) {
  acquireCurlGlobal();
}

ZarnAPIClient::~ZarnAPIClient() { releaseCurlGlobal(); }

size_t ZarnAPIClient::appendCallback(char* data, size_t size, size_t count, void* user) {
  const size_t n = size * count;
  if (!user) return n;
  static_cast<qelBuffer<unsigned char>*>(user)->append(reinterpret_cast<const unsigned char*>(data), n);
  return n;
}

APIResponse* ZarnAPIClient::perform() {
  if (!mRequest) return mResponse.get();
  EasyHandle easy;
  CURL* h = easy.handle;
  if (!h) return mResponse.get();
  const std::string userAgent = getUserAgent();
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_URL, mRequest->getUrl());
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, kTimeoutSeconds);
  curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, &openSocket);
  curl_easy_setopt(h, CURLOPT_CLOSESOCKETFUNCTION, &closeSocket);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, mBuffer.get());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &ZarnAPIClient::appendCallback);
  curl_easy_setopt(h, CURLOPT_DNS_CACHE_TIMEOUT, 600L);
  if (CURLSH* share = getCurlShare()) curl_easy_setopt(h, CURLOPT_SHARE, share);
  curl_easy_setopt(h, CURLOPT_USERAGENT, userAgent.c_str());
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, mRequest->getVerifyPeer() ? 1L : 0L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, mRequest->getVerifyHost() ? 2L : 0L);
  if (mRequest->getVerifyPeer() && !mRequest->getCaFile().empty()) {
    curl_easy_setopt(h, CURLOPT_CAINFO, mRequest->getCaFile().c_str());
  }
  const CURLcode result = curl_easy_perform(h);
  if (result != CURLE_OK) std::fprintf(stderr, "curl_easy_perform() failed: %s\n", curl_easy_strerror(result));
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  mResponse = std::make_unique<APIResponse>(static_cast<int32_t>(status), mBuffer->data(), mBuffer->size());
  return mResponse.get();
}

}  // namespace qel
