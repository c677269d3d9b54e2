// Incremental decoder of the congestion stream: a 16-byte header (12 opaque
// bytes, big-endian u32 record count) followed by that many 8-byte records.
// Chunks may split the header or a record anywhere; only the unconsumed rest
// is buffered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qel {

struct TrafficStreamHeader {
  uint8_t bytes[12];
  uint32_t recordCount;
};

struct TrafficStreamRecord {
  uint32_t linkId;
  uint16_t value16;
  uint8_t value8;
  uint8_t congestion;
};

class TrafficStreamProcessor {
 public:
  virtual ~TrafficStreamProcessor() = default;
  // Returning false stops the stream.
  virtual bool onHeader(const TrafficStreamHeader& header) = 0;
  virtual bool onRecord(const TrafficStreamRecord& record) = 0;
};

class TrafficStreamDecoder {
 public:
  static constexpr int kNeedMore = 0;
  static constexpr int kComplete = 1;
  static constexpr int kError = -2;
  static constexpr size_t kInitialCapacity = 16384;
  static constexpr size_t kHeaderSize = 16;
  static constexpr size_t kRecordSize = 8;

  explicit TrafficStreamDecoder(TrafficStreamProcessor* processor) : sink(processor) {}

  void reset();
  int feed(const void* bytes, size_t length);
  // kComplete when the stream ended and nothing is left over, else kError.
  int finish() const;

  int state() const { return mState; }
  uint32_t expectedRecords() const { return expected; }
  uint32_t recordsSeen() const { return seen; }

 private:
  enum State { kStart = 0, kHeader = 1, kRecords = 2, kDone = 3 };

  // A new decoder is unusable until reset.
  int mState = kDone;
  uint32_t expected = 0;
  uint32_t seen = 0;
  std::vector<uint8_t> buffer;
  TrafficStreamProcessor* sink;
};

}  // namespace qel
