// The accident list (binary) and the CCTV list (JSON) on arbitrary bytes; the
// first byte picks the list. Every record that comes out has a position of
// finite world metres inside the world.
#include <cmath>

#include "FuzzSupport.h"
#include "MapEngine/Traffic/TrafficFeedCallbacks.h"
#include "MapEngine/Traffic/TrafficFeedParsers.h"

QEL_FUZZ_QUIET_LOG()

namespace {

constexpr double kWorldHalf = 20037508.342789244 * 1.0001;

bool inWorld(double x, double y) {
  return std::isfinite(x) && std::isfinite(y) && std::fabs(x) <= kWorldHalf && std::fabs(y) <= kWorldHalf;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // An exact-size copy, so a read past the end is caught by the sanitizer.
  const std::vector<uint8_t> body(data + 1, data + size);
  if (data[0] & 1) {
    if (const auto cctv = qel::CctvDataParser().parse(body.data(), body.size())) {
      for (const auto& [id, info] : *cctv) {
        qel::fuzz::require(info != nullptr && info->id == id);
        qel::fuzz::require(inWorld(info->x, info->y));
      }
    }
  } else {
    if (const auto accidents = qel::parseAccidentList(body.data(), body.size())) {
      for (const auto& [key, info] : *accidents) {
        qel::fuzz::require(info != nullptr);
        qel::fuzz::require(inWorld(info->x, info->y));
      }
    }
  }
  return 0;
}
