// libFuzzer target: the congestion stream decoder (fed in chunks cut where the
// first byte says), the accident list and the CCTV list on arbitrary bytes.
//   ./traffic_feeds_fuzz -max_len=4096 fuzz/corpus/traffic_feeds
#include <cstddef>
#include <cstdint>
#include <vector>

#include "MapEngine/Traffic/TrafficData.h"
#include "MapEngine/Traffic/TrafficDataRequest.h"
#include "MapEngine/Traffic/TrafficFeedParsers.h"
#include "base/Log.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qel::logSetEnabled(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t step = data[0] % 32 + 1;
  // Exact-size copies, so reads past the end are caught by the sanitizer.
  std::vector<uint8_t> body(data + 1, data + size);
  auto* request = new qel::TrafficDataRequest();
  for (size_t at = 0; at < body.size(); at += step) {
    const size_t n = std::min(step, body.size() - at);
    std::vector<uint8_t> chunk(body.begin() + static_cast<std::ptrdiff_t>(at),
                               body.begin() + static_cast<std::ptrdiff_t>(at + n));
    if (request->onData(chunk.data(), 1, chunk.size()) != chunk.size()) break;
  }
  request->onComplete(true, 200);
  if (const auto& traffic = request->getData()) (void)traffic->find(1);
  request->release();
  (void)qel::parseAccidentList(body.data(), body.size());
  (void)qel::CctvDataParser().parse(body.data(), body.size());
  return 0;
}
