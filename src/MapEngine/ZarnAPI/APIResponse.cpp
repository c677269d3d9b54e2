/*
 * Takes its own copy of the reply, so the body outlives the receive buffer and can be read as a C
 * string.
 */
#include "MapEngine/ZarnAPI/APIResponse.h"

#include <cstring>

namespace qel {

APIResponse::APIResponse(int32_t status, const unsigned char* bytes, size_t size) : mStatus(status) {
  if (!bytes || size == 0) return;
  mBody.reset(new char[size + 1]);
  std::memcpy(mBody.get(), bytes, size);
  mBody[size] = '\0';
  // The size leaves out the added terminator.
  mBodySize = size;
}

APIResponse::~APIResponse() = default;

}  // namespace qel
