/*
 * Runs one HTTP transfer and wraps its outcome in an APIResponse. perform() configures a fresh
 * easy handle from the request, libcurl hands the body to appendCallback piece by piece, and the
 * collected bytes are then copied into the response with the status. The returned pointer stays
 * valid while the client lives and perform() is not called again.
 */
#include "MapEngine/ZarnAPI/ZarnAPIClient.h"

#include <curl/curl.h>

#include <cstdio>

#include "MapEngine/ZarnAPI/APIRequest.h"
#include "base/httpclient/CurlSetup.h"
#include "base/httpclient/EasyRequest.h"

namespace qel {

namespace {

// Cleans up the handle however perform() returns.
struct EasyHandle {
  CURL* handle = curl_easy_init();
  ~EasyHandle() {
    if (handle) curl_easy_cleanup(handle);
  }
};

}  // namespace

ZarnAPIClient::ZarnAPIClient(const APIRequest* request)
    : mRequest(request), mBuffer(std::make_unique<qelBuffer<unsigned char>>(kInitialCapacity, kGrowthStep)) {
  // Paired with the release in the destructor, so libcurl's global state is held for as long as
  // the client exists.
  acquireCurlGlobal();
}

ZarnAPIClient::~ZarnAPIClient() { releaseCurlGlobal(); }

// libcurl may call this many times per reply. Returning a count other than size * count makes it
// abort the transfer with a write error, which is how the limit below takes effect.
size_t ZarnAPIClient::appendCallback(char* data, size_t size, size_t count, void* user) {
  const size_t n = size * count;
  if (!user) return n;
  auto* buffer = static_cast<qelBuffer<unsigned char>*>(user);
  // A reply larger than the body limit fails the transfer instead of growing memory.
  if (!fitsBodyLimit(static_cast<int64_t>(buffer->size()), n, kDefaultMaxBodyBytes)) return 0;
  buffer->append(reinterpret_cast<const unsigned char*>(data), n);
  return n;
}

APIResponse* ZarnAPIClient::perform() {
  if (!mRequest) return mResponse.get();
  EasyHandle easy;
  CURL* h = easy.handle;
  if (!h) return mResponse.get();
  const std::string userAgent = getUserAgent();
  CurlHandleOptions options;
  options.timeoutMs = kTimeoutSeconds * 1000;
  // Connecting may use up the whole time allowance, as the total timeout covers it too.
  options.connectTimeoutMs = options.timeoutMs;
  options.verifyPeer = mRequest->getVerifyPeer();
  options.verifyHost = mRequest->getVerifyHost();
  options.caFile = mRequest->getCaFile();
  applyCurlHandleOptions(h, options);
  curl_easy_setopt(h, CURLOPT_URL, mRequest->getUrl());
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, mBuffer.get());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &ZarnAPIClient::appendCallback);
  curl_easy_setopt(h, CURLOPT_USERAGENT, userAgent.c_str());
  const CURLcode result = curl_easy_perform(h);
  // A failed transfer is logged but still produces a response; its status stays 0 if no reply code
  // arrived, so callers must check the status.
  if (result != CURLE_OK) std::fprintf(stderr, "curl_easy_perform() failed: %s\n", curl_easy_strerror(result));
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  mResponse = std::make_unique<APIResponse>(static_cast<int32_t>(status), mBuffer->data(), mBuffer->size());
  return mResponse.get();
}

}  // namespace qel
