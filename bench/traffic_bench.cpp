// Live traffic: decoding a congestion stream of 100,000 links in 16 KiB
// chunks (beside a plain copy of the same bytes), and rebuilding the line
// meshes of a dense view's traffic objects.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "MapEngine/Traffic/LinkLineGroup.h"
#include "MapEngine/Traffic/PolygonizedTrafficLine.h"
#include "MapEngine/Traffic/TrafficData.h"
#include "MapEngine/Traffic/TrafficDataRequest.h"
#include "MapEngine/Traffic/TrafficObjectData.h"

namespace {

// Builds the response body: 12 header bytes, the link count, then 8 bytes per link (a 4-byte id,
// three fixed bytes and a code character). 100,000 links give 12 + 4 + 800,000 = 800,016 bytes.
std::string congestionStream(uint32_t links) {
  std::string s = "HEADER-BYTES";
  // Appends most significant byte first, whatever the host's byte order.
  auto u32 = [&s](uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) s.push_back(char(v >> shift));
  };
  u32(links);
  const char codes[] = {'0', '1', '2', '4', '3'};
  for (uint32_t i = 0; i < links; ++i) {
    // Ids are distinct and rise in steps of 7: 1000000, 1000007 and so on.
    u32(1000000 + i * 7);
    s += std::string("\x01\x02\x03", 3);
    s.push_back(codes[i % 5]);
  }
  return s;
}

// A multiple of the 8-byte record, and the records start at offset 16, so no link is split between
// two chunks.
constexpr size_t kChunk = 16384;

void BM_DecodeCongestionStream(benchmark::State& state) {
  const std::string body = congestionStream(static_cast<uint32_t>(state.range(0)));
  for (auto _ : state) {
    // Each iteration needs a new request, since one request takes in the whole stream once. Its
    // allocation and release are therefore part of the measured time.
    auto* request = new qel::TrafficDataRequest();
    // For 800,016 bytes this makes 49 calls: 48 full chunks and a last one of 13,584 bytes.
    for (size_t at = 0; at < body.size(); at += kChunk)
      request->onData(body.data() + at, 1, std::min(kChunk, body.size() - at));
    request->onComplete(true, 200);
    // Must come before release(), as the result is reached through the request.
    benchmark::DoNotOptimize(request->getData()->congestion.size());
    request->release();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(body.size()));
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));  // links
}
BENCHMARK(BM_DecodeCongestionStream)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_CopyCongestionStream(benchmark::State& state) {
  const std::string body = congestionStream(static_cast<uint32_t>(state.range(0)));
  // Allocated outside the loop, so that only the copying is timed.
  std::vector<char> copy(body.size());
  for (auto _ : state) {
    for (size_t at = 0; at < body.size(); at += kChunk)
      std::memcpy(copy.data() + at, body.data() + at, std::min(kChunk, body.size() - at));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(body.size()));
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_CopyCongestionStream)->Arg(100000)->Unit(benchmark::kMillisecond);

// A dense view: 12 tiles, each with 120 links of 4 winding pieces of 30 points.
void BM_RebuildTrafficMeshes(benchmark::State& state) {
  std::vector<std::shared_ptr<qel::TrafficObjectData>> tiles;
  auto data = std::make_shared<qel::TrafficData>(1, "h");
  // Runs on across the tiles, so the ids 1 to 1440 are each used once and all share one congestion
  // table.
  uint32_t link = 1;
  for (int t = 0; t < 12; ++t) {
    auto object = std::make_shared<qel::TrafficObjectData>(1.0);
    for (int l = 0; l < 120; ++l, ++link) {
      object->lineGroups.push_back(std::make_unique<qel::LinkLineGroup>(link));
      // Cycles through the values 0 to 3, giving each to 360 of the 1440 links.
      data->congestion[link] = static_cast<uint8_t>(link % 4);
      for (int p = 0; p < 4; ++p) {
        std::vector<qel::Vector2<float>> points;
        for (int i = 0; i < 30; ++i)
          points.push_back({float(l * 120 + i * 40), float(p * 4000 + (i % 3) * 25)});
        object->lineGroups.back()->addLine(points.data(), static_cast<uint16_t>(points.size()));
      }
    }
    tiles.push_back(object);
  }
  auto colours = std::make_shared<const qel::TrafficColours>();
  size_t pieces = 0;
  for (auto _ : state) {
    // The objects are reused in every iteration; only the line that holds the mesh result is new.
    for (const auto& object : tiles) {
      auto line = std::make_shared<qel::PolygonizedTrafficLine>();
      line->width = 12.0f;
      line->owner = object;
      line->trafficData = data;
      line->colours = colours;
      qel::polygonize(line);
      benchmark::DoNotOptimize(line->result->size());
      pieces += object->lineGroups.size() * 4;
    }
  }
  // pieces already sums over all iterations (12 tiles x 120 links x 4 = 5,760 in each), so it is
  // not multiplied by the iteration count.
  state.SetItemsProcessed(int64_t(pieces));  // polylines stroked
}
BENCHMARK(BM_RebuildTrafficMeshes)->Unit(benchmark::kMillisecond);

}  // namespace
