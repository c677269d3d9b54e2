// The reply of one reverse-geocoding request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace qel {

class APIResponse {
 public:
  // Copies the bytes and adds one NUL byte after them; no body when size is 0.
  APIResponse(int32_t status, const unsigned char* bytes, size_t size);
  virtual ~APIResponse();
  APIResponse(const APIResponse&) = delete;
  APIResponse& operator=(const APIResponse&) = delete;

  int32_t getStatus() const { return mStatus; }
  // NUL-terminated; null when nothing was received.
  const char* getBody() const { return mBody.get(); }
  size_t getBodySize() const { return mBodySize; }

 private:
  int32_t mStatus;
  std::unique_ptr<char[]> mBody;
  size_t mBodySize = 0;
};

}  // namespace qel
