// Fetches one APIRequest synchronously on the calling thread over a libcurl
// easy handle that shares the engine's DNS cache, TLS sessions and user agent.
#pragma once

#include <cstddef>
#include <memory>

#include "MapEngine/ZarnAPI/APIResponse.h"
#include "MapEngine/ZarnAPI/qelBuffer.h"

namespace qel {

class APIRequest;

class ZarnAPIClient {
 public:
  static constexpr size_t kInitialCapacity = 512;
  static constexpr size_t kGrowthStep = 128;
  static constexpr long kTimeoutSeconds = 5;

  // The request is not owned and must outlive the client.
  explicit ZarnAPIClient(const APIRequest* request);
  virtual ~ZarnAPIClient();
  ZarnAPIClient(const ZarnAPIClient&) = delete;
  ZarnAPIClient& operator=(const ZarnAPIClient&) = delete;

  // The response (owned by the client); null only when no easy handle could be made.
  APIResponse* perform();

  // libcurl write callback: appends to the qelBuffer<unsigned char> in user
  // (takes everything and stores nothing without one).
  static size_t appendCallback(char* data, size_t size, size_t count, void* user);

 private:
  const APIRequest* mRequest;
  std::unique_ptr<APIResponse> mResponse;
  std::unique_ptr<qelBuffer<unsigned char>> mBuffer;
};

}  // namespace qel
