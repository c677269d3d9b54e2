// Opening a 100 MB tile cache, whose whole file is checked at the open, and an
// HTTP cache of the same size, beside two references on the same file: an open
// that reads only the version (no check), and a plain read of every byte.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "MapEngine/DiskCache/TileDiskCache.h"
#include "base/FileSystem.h"
#include "base/FileUtil.h"
#include "base/httpclient/DiskCacheStore.h"

namespace {

constexpr uint32_t kTiles = 5000;
constexpr size_t kTileBytes = 20000;  // 5,000 tiles of 20 KB: a 100 MB file

struct CacheFiles {
  std::string dir;
  std::string tiles;
  std::string http;
  CacheFiles() {
    char tmpl[] = "/tmp/cache_open_bench_XXXXXX";
    const char* d = mkdtemp(tmpl);
    dir = d ? d : "/tmp";
    tiles = dir + "/tiles.db";
    http = dir + "/http.db";
    std::vector<uint8_t> blob(kTileBytes);
    uint32_t seed = 1;
    for (uint8_t& b : blob) b = uint8_t((seed = seed * 1103515245u + 12345u) >> 24);
    {
      qel::TileDiskCache cache(1);
      cache.setPath(tiles);
      std::vector<qel::TileBulkRecord> records;
      for (uint32_t i = 0; i < kTiles; ++i) records.push_back({qel::TileID(16, i, i), blob.data(), blob.size(), 0});
      cache.insertBulk(records);
    }
    qel::http::DiskCacheStore store(http, 0);
    qel::http::CacheStore::Entry entry;
    entry.data = blob;
    for (uint32_t i = 0; i < kTiles; ++i) store.put("http://h/" + std::to_string(i), entry);
  }
  ~CacheFiles() { FileUtil::removeDirectoryTree(dir.c_str(), false); }
};

const CacheFiles& files() {
  static const CacheFiles f;
  return f;
}

void BM_OpenCheckedTileCache(benchmark::State& state) {
  const std::string& path = files().tiles;
  for (auto _ : state) {
    qel::TileDiskCache cache(1);
    cache.setPath(path);
    benchmark::DoNotOptimize(cache.ensureOpen());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(qel::getFileSize(path.c_str())));
}
BENCHMARK(BM_OpenCheckedTileCache)->Unit(benchmark::kMillisecond);

void BM_OpenCheckedHttpCache(benchmark::State& state) {
  const std::string& path = files().http;
  for (auto _ : state) {
    qel::http::DiskCacheStore store(path, 0);
    benchmark::DoNotOptimize(store.isOpen());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(qel::getFileSize(path.c_str())));
}
BENCHMARK(BM_OpenCheckedHttpCache)->Unit(benchmark::kMillisecond);

// Reference: the open without the check, the version and the table's statement only.
void BM_OpenVersionOnlyReference(benchmark::State& state) {
  const std::string& path = files().tiles;
  for (auto _ : state) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &st, nullptr);
    benchmark::DoNotOptimize(sqlite3_step(st));
    sqlite3_finalize(st);
    sqlite3_prepare_v2(db, "SELECT lastmodifiedtime, data, updatetime FROM map WHERE tileid=?", -1, &st, nullptr);
    sqlite3_finalize(st);
    sqlite3_close(db);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(qel::getFileSize(path.c_str())));
}
BENCHMARK(BM_OpenVersionOnlyReference)->Unit(benchmark::kMillisecond);

// Reference: every byte of the file read once, in 1 MB blocks.
void BM_ReadFileReference(benchmark::State& state) {
  const std::string& path = files().tiles;
  std::vector<char> buffer(1 << 20);
  for (auto _ : state) {
    FILE* f = std::fopen(path.c_str(), "rb");
    size_t n = 0;
    while (f && (n = std::fread(buffer.data(), 1, buffer.size(), f)) > 0) benchmark::DoNotOptimize(buffer.data());
    if (f) std::fclose(f);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(qel::getFileSize(path.c_str())));
}
BENCHMARK(BM_ReadFileReference)->Unit(benchmark::kMillisecond);

}  // namespace
