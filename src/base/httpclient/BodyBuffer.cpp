/*
 * Collects a body chunk by chunk, turning a passed limit or failed allocation into a return of 0
 * instead of an exception.
 */
#include "base/httpclient/BodyBuffer.h"

#include <algorithm>
#include <new>
#include <stdexcept>

namespace qel {

size_t BodyBuffer::append(const void* data, size_t bytes, int64_t announcedLength, int64_t maxBytes) {
  // The size test comes first so that the subtraction after it cannot wrap below zero.
  if (maxBytes > 0 && (mBody.size() > static_cast<uint64_t>(maxBytes) ||
                       bytes > static_cast<uint64_t>(maxBytes) - mBody.size()))
    return 0;
  try {
    if (!mSized) {
      // Set before reserving, so later chunks skip this step even when no length was announced.
      mSized = true;
      int64_t wanted = std::min(announcedLength, kMaxReserve);
      if (wanted > 0 && static_cast<uint64_t>(wanted) > mBody.capacity()) mBody.reserve(static_cast<size_t>(wanted));
    }
    const uint8_t* p = static_cast<const uint8_t*>(data);
    mBody.insert(mBody.end(), p, p + bytes);
  } catch (const std::bad_alloc&) {
    return 0;
  } catch (const std::length_error&) {
    return 0;
  }
  return bytes;
}

void BodyBuffer::reset() {
  mBody.clear();
  mSized = false;
}

}  // namespace qel
