// One downloaded congestion set: link id to congestion code, stamped with the
// engine-clock time it arrived. Never changed once its request has completed,
// so any thread may read it without a lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

namespace qel {

class TrafficData {
 public:
  // Codes: 0 no data, 1 good, 2 slow, 3 bad; 255 no congestion information.
  static constexpr uint8_t kNoInformation = 255;

  TrafficData(int64_t receivedAt, std::string header) : receiveTime(receivedAt), headerBytes(std::move(header)) {}

  std::optional<uint8_t> find(uint32_t linkId) const {
    auto it = congestion.find(linkId);
    if (it == congestion.end()) return std::nullopt;
    return it->second;
  }

  // "0" -> 0, "1" -> 1, "2" -> 2, "4" -> 3; every other byte -> 255.
  static uint8_t codeForCharacter(uint8_t c) {
    switch (c) {
      case '0': return 0;
      case '1': return 1;
      case '2': return 2;
      case '4': return 3;
      default: return kNoInformation;
    }
  }

  int64_t receiveTime;
  std::string headerBytes;
  std::unordered_map<uint32_t, uint8_t> congestion;
};

}  // namespace qel
