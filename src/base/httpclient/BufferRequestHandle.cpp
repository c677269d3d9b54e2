/*
 * Stores received chunks in memory and keeps the base class's byte count in step with them.
 */
#include "base/httpclient/BufferRequestHandle.h"

namespace qel {

BufferRequestHandle::BufferRequestHandle(const std::string& requestUrl) : RequestHandleBase(requestUrl, 0, nullptr) {}

BufferRequestHandle::BufferRequestHandle(const std::string& requestUrl, uint64_t expectedSize, void* context)
    : RequestHandleBase(requestUrl, expectedSize, context) {}

BufferRequestHandle::~BufferRequestHandle() = default;

size_t BufferRequestHandle::onData(const void* data, size_t size, size_t count) {
  size_t taken = mBody.append(data, size * count, contentLength, maxBodyBytes);
  // Counts only what the body accepted, so a refused chunk adds nothing.
  mReceivedBytes += taken;
  return taken;
}

void BufferRequestHandle::resetBody() {
  mBody.reset();
  // This override hides the base version, which must still run for its own state.
  RequestHandleBase::resetBody();
}

}  // namespace qel
