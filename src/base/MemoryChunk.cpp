/*
 * Reads, writes and seeks within one fixed block that never grows. The constructor chosen sets
 * mReadOnly, which decides both whether write() is allowed and whether the destructor frees the
 * bytes. Reads and writes share one position and stop at the end of the block, returning the
 * smaller count.
 */
#include "base/MemoryChunk.h"

#include <cstring>

#include "base/Log.h"

namespace qel {

// The const_cast only lets both kinds share one pointer field; write() refuses a read-only chunk
// before touching it.
MemoryChunk::MemoryChunk(const void* data, uint64_t size, uint64_t position)
    : mData(static_cast<uint8_t*>(const_cast<void*>(data))), mPosition(position), mSize(size), mReadOnly(true) {}

MemoryChunk::MemoryChunk(std::unique_ptr<uint8_t[]> data, uint64_t size, uint64_t position)
    : mData(data.release()), mPosition(position), mSize(size), mReadOnly(false) {}

MemoryChunk::MemoryChunk(uint64_t size)
    : mData(size ? new uint8_t[size] : nullptr), mPosition(0), mSize(size), mReadOnly(false) {}

MemoryChunk::~MemoryChunk() {
  if (!mReadOnly) delete[] mData;
}

bool MemoryChunk::setPosition(int64_t offset, int origin) {
  // Each branch checks the range before computing, so no sum wraps round.
  bool ok = false;
  uint64_t target = 0;
  // An empty chunk has no last byte, so every move fails. Otherwise a seek can reach 0 to size -
  // 1, although reading to the end leaves the position at size.
  if (mSize > 0) {
    const uint64_t last = mSize - 1;
    if (origin == kFromStart) {
      ok = offset >= 0 && static_cast<uint64_t>(offset) <= last;
      target = static_cast<uint64_t>(offset);
    } else if (origin == kFromCurrent) {
      if (offset < 0) {
        // Negating offset + 1 keeps the smallest int64_t from overflowing: -3 gives 2, then 3
        // steps back.
        const uint64_t back = static_cast<uint64_t>(-(offset + 1)) + 1;
        ok = back <= mPosition && mPosition - back <= last;
        target = mPosition - back;
      } else {
        ok = mPosition <= last && static_cast<uint64_t>(offset) <= last - mPosition;
        target = mPosition + static_cast<uint64_t>(offset);
      }
    } else {
      // Counted back from the last byte.
      ok = offset >= 0 && static_cast<uint64_t>(offset) <= last;
      // With 10 bytes, offset 0 lands on byte 9 and offset 2 on byte 7.
      target = last - static_cast<uint64_t>(offset);
    }
  }
  if (!ok) {
    logEngineError("out of range: memseek");
    return false;
  }
  // Reached only by a valid move; a refused one leaves the position unchanged.
  mPosition = target;
  return true;
}

size_t MemoryChunk::read(void* buffer, size_t count) {
  if (!mData || !buffer) return 0;
  uint64_t n = remaining();
  if (count < n) n = count;
  if (n == 0) return 0;
  std::memcpy(buffer, mData + mPosition, n);
  mPosition += n;
  return static_cast<size_t>(n);
}

size_t MemoryChunk::write(const void* buffer, size_t count) {
  if (mReadOnly) {
    logEngineError("try to write to read-only buffer!");
    return 0;
  }
  if (!mData || !buffer) return 0;
  uint64_t n = remaining();
  if (count < n) n = count;
  if (n == 0) return 0;
  std::memcpy(mData + mPosition, buffer, n);
  mPosition += n;
  return static_cast<size_t>(n);
}

}  // namespace qel
