// The congestion stream decoder fed one stream twice: whole, and cut into
// pieces at places drawn from the input's first four bytes (empty pieces
// included). Like the download, a run stops at the first piece the decoder
// refuses and succeeds only when none was refused and finish() says
// complete. The header, the records, the count seen and the success must not
// depend on the cuts.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "MapEngine/Traffic/TrafficStreamDecoder.h"

QEL_FUZZ_QUIET_LOG()

namespace {

struct Recording : qel::TrafficStreamProcessor {
  bool onHeader(const qel::TrafficStreamHeader& header) override {
    headers.emplace_back(reinterpret_cast<const char*>(header.bytes), sizeof header.bytes);
    counts.push_back(header.recordCount);
    return true;
  }
  bool onRecord(const qel::TrafficStreamRecord& record) override {
    records.push_back({record.linkId, record.value16, record.value8, record.congestion});
    return true;
  }
  std::vector<std::string> headers;
  std::vector<uint32_t> counts;
  std::vector<std::array<uint32_t, 4>> records;
};

struct Outcome {
  Recording sink;
  bool refused = false;
  bool ok = false;
  uint32_t seen = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  uint32_t seed;
  std::memcpy(&seed, data, 4);
  const std::vector<uint8_t> stream(data + 4, data + size);

  auto run = [&](bool cut, Outcome& out) {
    qel::TrafficStreamDecoder decoder(&out.sink);
    decoder.reset();
    uint32_t state = seed | 1;
    size_t at = 0;
    do {
      size_t n = stream.size() - at;
      if (cut) {
        state ^= state << 13, state ^= state >> 17, state ^= state << 5;
        // Mostly short pieces, now and then an empty or a long one.
        const uint32_t pick = state % 64;
        n = std::min(n, pick < 4 ? size_t(0) : pick < 60 ? size_t(pick % 19) : size_t(pick * 37));
      }
      // An exact-size copy per piece, so reads past a piece are caught.
      const std::vector<uint8_t> piece(stream.begin() + std::ptrdiff_t(at), stream.begin() + std::ptrdiff_t(at + n));
      // An empty piece still comes with a buffer, as from the HTTP client.
      static const uint8_t kNothing = 0;
      at += n;
      if (decoder.feed(piece.empty() ? &kNothing : piece.data(), piece.size()) == qel::TrafficStreamDecoder::kError) {
        out.refused = true;
        break;
      }
    } while (at < stream.size());
    out.ok = !out.refused && decoder.finish() == qel::TrafficStreamDecoder::kComplete;
    out.seen = decoder.recordsSeen();
  };

  Outcome whole, pieces;
  run(false, whole);
  run(true, pieces);
  qel::fuzz::require(whole.sink.headers == pieces.sink.headers);
  qel::fuzz::require(whole.sink.counts == pieces.sink.counts);
  qel::fuzz::require(whole.sink.records == pieces.sink.records);
  qel::fuzz::require(whole.ok == pieces.ok && whole.seen == pieces.seen);
  qel::fuzz::require(whole.sink.records.size() == whole.seen);
  return 0;
}
