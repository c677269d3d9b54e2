// A response body in memory, sized once per attempt from the announced length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qel {

// Upper size of a response body unless the request knows better (a tile, a
// style, a reply): a larger body fails the transfer instead of growing memory.
constexpr int64_t kDefaultMaxBodyBytes = int64_t(64) << 20;

class BodyBuffer {
 public:
  // Most bytes reserved up front from an announced length; a larger body
  // still grows as it arrives, but a server cannot make us reserve
  // gigabytes by announcing them.
  static constexpr int64_t kMaxReserve = int64_t(16) << 20;

  // Appends the bytes, reserving the announced length on the first call of
  // an attempt. Returns the bytes taken: 0 when memory ran out or the body
  // would pass maxBytes (0: no limit), which fails the transfer.
  size_t append(const void* data, size_t bytes, int64_t announcedLength, int64_t maxBytes = kDefaultMaxBodyBytes);
  // Empties the body, keeping its capacity, for the next attempt.
  void reset();

  std::vector<uint8_t>& bytes() { return mBody; }
  const std::vector<uint8_t>& bytes() const { return mBody; }
  bool isSized() const { return mSized; }

 private:
  std::vector<uint8_t> mBody;
  bool mSized = false;
};

}  // namespace qel
