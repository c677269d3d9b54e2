// Tile parse throughput beside a plain copy of the same bytes, and tile cache latency.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "MapEngine/DiskCache/TileDiskCache.h"
#include "MapEngine/Tile/TileID.h"
#include "MapEngine/Tile/VectorTileData.h"
#include "base/FileUtil.h"
#include "base/Log.h"

#include "TileBytes.h"

namespace {

using qel::bench::Bytes;
using qel::bench::circleRing;
using qel::bench::feature;
using qel::bench::stack;

// A dense city-centre tile: building blocks with courtyards, a street grid and labelled POIs.
std::vector<uint8_t> cityTile() {
  Bytes o;
  o.u32(1), o.u8(2), o.u32(0), o.u16(3);
  stack(o, 100, 3, 2500, [&](unsigned i) {
    const int x = int(i % 50) * 320 + 10, y = int(i / 50) * 320 + 10;
    const std::vector<std::pair<int, int>> outer = circleRing(x + 150, y + 150, 140, 12);
    const std::vector<std::pair<int, int>> hole = {
        {x + 130, y + 130}, {x + 130, y + 170}, {x + 170, y + 170}, {x + 170, y + 130}, {x + 130, y + 130}};
    feature(o, i % 3 ? std::vector<std::vector<std::pair<int, int>>>{outer}
                     : std::vector<std::vector<std::pair<int, int>>>{outer, hole},
            "bd_floor=" + std::to_string(i % 30) + ";id=" + std::to_string(i));
  });
  stack(o, 200, 2, 1200, [&](unsigned i) {
    std::vector<std::pair<int, int>> line;
    for (int k = 0; k < 16; ++k) line.push_back({int(i % 60) * 270 + k * 15, int(i / 60) * 800 + (k % 2) * 9});
    feature(o, {line}, "grade=" + std::to_string(i % 9) + ";name=Road " + std::to_string(i));
  });
  stack(o, 300, 1, 800, [&](unsigned i) {
    feature(o, {{{int(i * 20 % 16000), int(i * 37 % 16000)}}},
            "name=Place " + std::to_string(i) + ";code=" + std::to_string(i % 400) + ";angle=12.5");
  });
  return o.b;
}

const std::vector<uint8_t>& tile() {
  static const std::vector<uint8_t> t = cityTile();
  return t;
}

long minorFaults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

// Parses the city tile and drops it again, as a worker's tiles come and go.
void parseCityTiles(benchmark::State& state) {
  const auto& t = tile();
  const long faults = minorFaults();
  for (auto _ : state) {
    auto data = qel::VectorTileData::parse(1, qel::TileID(16, 55880, 25380), t.data(), t.size());
    benchmark::DoNotOptimize(data);
  }
  state.counters["faults_per_tile"] = double(minorFaults() - faults) / double(state.iterations());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(t.size()));
  state.SetItemsProcessed(int64_t(state.iterations()));  // tiles
}

// The parse with the allocator as a fresh process has it: glibc starts by mapping
// every block of 128 KiB or more on its own and giving back a heap top of that
// size, and raises both thresholds only once it has unmapped such a block. Fixed
// at those values here (which also stops the raising), every tile that comes and
// goes meets that state. Registered first, so that it finds the small heap of a
// fresh process; afterwards the thresholds are set near where glibc raises them,
// for the benchmarks that follow.
void BM_ParseAndBuildTileFreshHeap(benchmark::State& state) {
  tile();
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  mallopt(M_TRIM_THRESHOLD, 128 * 1024);
  malloc_trim(0);
  parseCityTiles(state);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
}
BENCHMARK(BM_ParseAndBuildTileFreshHeap)->Unit(benchmark::kMicrosecond);

// The same with the thresholds raised.
void BM_ParseAndBuildTile(benchmark::State& state) { parseCityTiles(state); }
BENCHMARK(BM_ParseAndBuildTile)->Unit(benchmark::kMicrosecond);

void BM_MemcpyTile(benchmark::State& state) {
  const auto& t = tile();
  std::vector<uint8_t> copy(t.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), t.data(), t.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(t.size()));
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_MemcpyTile)->Unit(benchmark::kMicrosecond);

// A 260 KB tile holding one ring of 65,000 points that crosses itself everywhere (the
// regular star polygon {65000/32499} on whole units): its parse is bounded by the
// triangulator's work budget, which gives the ring up with a log line (off here).
std::vector<uint8_t> selfCrossingTile() {
  constexpr long long n = 65000;
  std::vector<std::pair<int, int>> ring;
  for (long long i = 0; i < n; ++i) {
    const double a = 2 * M_PI * double(i * (n / 2 - 1) % n) / n;
    ring.push_back({int(std::lround(8192 + 8000 * std::cos(a))), int(std::lround(8192 + 8000 * std::sin(a)))});
  }
  Bytes o;
  o.u32(1), o.u8(2), o.u32(0), o.u16(1);
  stack(o, 100, 3, 1, [&](unsigned) { feature(o, {ring}, "id=1"); });
  return o.b;
}

void BM_ParseSelfCrossingTile(benchmark::State& state) {
  static const std::vector<uint8_t> t = selfCrossingTile();
  qel::logSetEnabled(false);
  for (auto _ : state) {
    auto data = qel::VectorTileData::parse(1, qel::TileID(16, 55880, 25380), t.data(), t.size());
    benchmark::DoNotOptimize(data);
  }
  qel::logSetEnabled(true);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(t.size()));
  state.SetItemsProcessed(int64_t(state.iterations()));  // tiles
}
BENCHMARK(BM_ParseSelfCrossingTile)->Unit(benchmark::kMillisecond);

struct CacheDir {
  std::string path;
  CacheDir() {
    char tmpl[] = "/tmp/tile_bench_XXXXXX";
    const char* d = mkdtemp(tmpl);
    path = d ? d : "/tmp";
  }
  ~CacheDir() { FileUtil::removeDirectoryTree(path.c_str(), false); }
};

void BM_CacheWrite(benchmark::State& state) {
  CacheDir dir;
  qel::TileDiskCache cache(1);
  cache.setPath(dir.path + "/w.db");
  const std::vector<uint8_t> blob(size_t(state.range(0)), 0x5A);
  uint32_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(cache.insertTile(qel::TileID(16, i, i), blob.data(), blob.size(), 0));
    ++i;
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_CacheWrite)->Arg(4096)->Arg(65536)->Unit(benchmark::kMicrosecond);

// 512 tiles of `size` bytes at level 16, (i, i).
void fillCache(qel::TileDiskCache& cache, size_t size) {
  const std::vector<uint8_t> blob(size, 0x5A);
  std::vector<qel::TileBulkRecord> records;
  for (uint32_t i = 0; i < 512; ++i) records.push_back({qel::TileID(16, i, i), blob.data(), blob.size(), 0});
  cache.insertBulk(records);
}

// A cache file in a fresh folder holding fillCache's 512 tiles.
struct FilledCache {
  FilledCache(const char* file, size_t size) {
    cache.setPath(dir.path + file);
    fillCache(cache, size);
  }
  CacheDir dir;
  qel::TileDiskCache cache{1};
};

void BM_CacheRead(benchmark::State& state) {
  FilledCache filled("/r.db", size_t(state.range(0)));
  qel::TileDiskCache& cache = filled.cache;
  std::vector<uint8_t> out;
  uint32_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(cache.readTile(qel::TileID(16, i % 512, i % 512), &out, nullptr, false));
    ++i;
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_CacheRead)->Arg(4096)->Arg(65536)->Unit(benchmark::kMicrosecond);

// Hits as the streaming thread makes them: each renews the tile's access time; the
// noted times are written once per 64 hits, as a streaming pass would.
void BM_CacheHitTouched(benchmark::State& state) {
  FilledCache filled("/h.db", size_t(state.range(0)));
  qel::TileDiskCache& cache = filled.cache;
  std::vector<uint8_t> out;
  uint32_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(cache.readTile(qel::TileID(16, i % 512, i % 512), &out, nullptr, true));
    if (++i % 64 == 0) cache.flushAccessTimes();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_CacheHitTouched)->Arg(4096)->Arg(65536)->Unit(benchmark::kMicrosecond);

// Reference: a bare prepared SELECT of the same rows on the same database file.
void BM_BareSelectReference(benchmark::State& state) {
  CacheDir dir;
  const std::string path = dir.path + "/b.db";
  {
    qel::TileDiskCache cache(1);
    cache.setPath(path);
    fillCache(cache, size_t(state.range(0)));
  }
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT lastmodifiedtime, data, updatetime FROM map WHERE tileid = ?", -1, &st, nullptr);
  std::vector<uint8_t> out;
  uint32_t i = 0;
  for (auto _ : state) {
    sqlite3_bind_int64(st, 1, qel::tileDiskKey(qel::TileID(16, i % 512, i % 512)));
    if (sqlite3_step(st) == SQLITE_ROW) {
      const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(st, 1));
      out.assign(p, p + sqlite3_column_bytes(st, 1));
    }
    sqlite3_reset(st);
    ++i;
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_BareSelectReference)->Arg(4096)->Arg(65536)->Unit(benchmark::kMicrosecond);

}  // namespace
