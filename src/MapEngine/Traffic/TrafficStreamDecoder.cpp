/*
 * Turns byte chunks into one header call and then a call per record on the sink. The order is
 * reset, feed for each chunk, then finish. Each feed appends its chunk to the buffer and runs the
 * state machine until bytes run short, the announced count is reached or the sink refuses.
 */
#include "MapEngine/Traffic/TrafficStreamDecoder.h"

#include <cstring>

namespace qel {

namespace {
uint32_t readU32(const uint8_t* p) {
  // Widening before the shift keeps a top byte of 0x80 or more out of the sign bit of int.
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
}  // namespace

void TrafficStreamDecoder::reset() {
  buffer.clear();
  if (buffer.capacity() < kInitialCapacity) buffer.reserve(kInitialCapacity);
  mState = kStart;
  expected = 0;
  seen = 0;
}

int TrafficStreamDecoder::feed(const void* bytes, size_t length) {
  if (!bytes) return kError;
  const auto* in = static_cast<const uint8_t*>(bytes);
  buffer.insert(buffer.end(), in, in + length);
  for (;;) {
    switch (mState) {
      case kStart:
        mState = kHeader;
        break;
      case kHeader: {
        if (buffer.size() < kHeaderSize) return kNeedMore;
        TrafficStreamHeader header;
        std::memcpy(header.bytes, buffer.data(), sizeof header.bytes);
        header.recordCount = readU32(buffer.data() + 12);
        expected = header.recordCount;
        // A null sink is turned down here, so the record state can call it unchecked.
        if (!sink || !sink->onHeader(header)) {
          mState = kDone;
          return kError;
        }
        buffer.erase(buffer.begin(), buffer.begin() + kHeaderSize);
        // A stream of no records ends with its header: an empty congestion set.
        if (expected == 0) {
          mState = kDone;
          return kComplete;
        }
        mState = kRecords;
        break;
      }
      case kRecords: {
        if (buffer.size() < kRecordSize) return kNeedMore;
        size_t offset = 0;
        // With 20 bytes buffered and five records due, two are delivered and 4 bytes stay for the
        // next chunk.
        while (seen < expected && buffer.size() - offset >= kRecordSize) {
          const uint8_t* p = buffer.data() + offset;
          TrafficStreamRecord record;
          record.linkId = readU32(p);
          record.value16 = uint16_t(uint16_t(p[4]) << 8 | p[5]);
          record.value8 = p[6];
          record.congestion = p[7];
          offset += kRecordSize;
          ++seen;
          if (!sink->onRecord(record)) {
            mState = kDone;
            return kError;
          }
        }
        buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(offset));
        if (seen == expected) {
          mState = kDone;
          return kComplete;
        }
        return kNeedMore;
      }
      default:
        // Bytes after the end of the stream, or after a failure.
        return kError;
    }
  }
}

// A refused header or record leaves its bytes in the buffer, and bytes fed after the end are
// buffered too, so either gives an error here.
int TrafficStreamDecoder::finish() const { return mState == kDone && buffer.empty() ? kComplete : kError; }

}  // namespace qel
