/*
 * Feeds received chunks to the in-memory body, with the request's own announced length and size
 * limit.
 */
#include "base/httpclient/BufferRequest.h"

namespace qel {

BufferRequest::~BufferRequest() = default;

size_t BufferRequest::onData(const void* data, size_t size, size_t count) {
  return mBody.append(data, size * count, contentLength, maxBodyBytes);
}

void BufferRequest::resetBody() { mBody.reset(); }

}  // namespace qel
