// Opening a 100 MB tile cache, whose whole file is checked at the open, and an
// HTTP cache of the same size, beside two references on the same file: an open
// that reads only the version (no check), and a plain read of every byte.
// Then the engine's start (QEL_InitEngine) and its first tile cache read with
// a 1 GB landmark model cache and a 1 GB tile cache beside empty ones: the
// checks run on workers, so neither waits for them.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "MCL/ConfigurationRoot.h"
#include "MCL/parser/ApplicationConfiguration.h"
#include "MCL/parser/ConfigurationData.h"
#include "MCL/parser/LayerConfiguration.h"
#include "MCL/parser/LayerInfo.h"
#include "MCL/parser/SettingConfiguration.h"
#include "MCL/util/Environment.h"
#include "MapEngine/DiskCache/TileDiskCache.h"
#include "MapEngine/DiskCache/TileDiskCacheManager.h"
#include "MapEngine/MapViewEngine/StyleConfiguration.h"
#include "base/FileSystem.h"
#include "base/FileUtil.h"
#include "base/httpclient/DiskCacheStore.h"
#include "qel/QELEngineAPI.h"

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

// An engine configuration with a disk-cached tile layer (5) and a model layer
// (7) in download mode, its folders under dir, made the active one.
std::shared_ptr<qel::ConfigurationData> activateEngineConfiguration(const std::string& dir) {
  const std::string json =
      R"({"layers":[{"id":5,"name":"road","version":"1"}],"styles":[{"id":"s0","code":"day","types":["map"],)"
      R"("version":"1"}],"properties":{"defaultStyle":"day:map","3dLandmarkUrlPrefix":"/models"}})";
  std::shared_ptr<qel::ApplicationConfiguration> app(qel::parseApplicationConfiguration(json.data(), json.size(), {}));
  const std::string styleDir = dir + "/styles";
  qel::makeDirectories(styleDir.c_str());
  for (const auto& item : app->getStyleItems())
    std::ofstream(styleDir + "/" + item->getLocalFileName())
        << R"([{"style":"s0","type":"map","styles":{"5":{"2":[{"geometry":{"stroke-width":"3"}}]}}}])";
  auto styles = qel::createStyleConfiguration(app, styleDir, false, false, false);
  styles->load(app, styleDir, false);
  std::vector<std::unique_ptr<qel::LayerInfo>> layers;
  for (uint32_t id : {5u, 7u}) {
    auto record = std::make_unique<qel::LayerInfoRecord>();
    record->id = id;
    record->flags = id == 5 ? qel::kLayerMapLayer | qel::kLayerDiskCache : qel::kLayerMapLayer;
    record->tileUrlTemplate = "http://127.0.0.1:1/tile/%u/%u/%u.tile";
    record->name = id == 5 ? "road" : "models";
    record->type = id == 5 ? 1 : 5;
    record->version = "1";
    layers.push_back(std::make_unique<qel::LayerInfo>(std::move(record)));
  }
  auto settings = std::make_shared<qel::SettingConfiguration>();
  auto table = std::make_unique<rapidjson::Document>();
  table->Parse(R"({"minLevel":10,"maxLevel":11,"vector":{"levels":[{"view":10,"scale":512000,"zoom":10},)"
               R"({"view":11,"scale":256000,"zoom":11}]}})");
  settings->store("MAP_LEVEL_CONFIG", std::move(table));
  qel::ConfigurationLoaderParams options;
  options.fullMapDir = dir + "/full";
  options.flags = 0x1u;  // offline: no alternate-host look-up
  auto env = std::make_shared<qel::Environment>(dir + "/root", dir + "/data", dir + "/cache", dir + "/full", "");
  qel::makeDirectories((dir + "/full").c_str());
  qel::makeDirectories((dir + "/cache/resource").c_str());
  auto data = std::make_shared<qel::ConfigurationData>(
      1, options, app, nullptr, std::make_shared<qel::LayerConfiguration>(std::move(layers)), styles, settings, env);
  qel::ConfigurationRoot::get()->setActiveConfigurationData(data);
  return data;
}

// Grows the cache file at path (made by its cache) by `megabytes` rows of
// 1 MiB of zeros, written without a journal.
void fillCacheFile(const std::string& path, const char* insertSql, int megabytes) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  sqlite3_exec(db, "PRAGMA journal_mode=DELETE; PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF", nullptr, nullptr,
               nullptr);
  const std::string sql = "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < " +
                          std::to_string(megabytes) + ") " + insertSql;
  sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

// Two engine folders, one with empty caches and one with 1 GB in each.
struct EngineFolders {
  std::string empty, large;
  std::string tileFile;  // the tile cache's file name in its folder
  std::string tileCache(const std::string& dir) const { return dir + "/cache/map_tile/" + tileFile; }
  EngineFolders() {
    for (std::string* dir : {&empty, &large}) {
      char tmpl[] = "/tmp/cache_open_engine_XXXXXX";
      const char* d = mkdtemp(tmpl);
      *dir = d ? d : "/tmp";
      activateEngineConfiguration(*dir);
      // The first start makes the tile cache's file, the store the model cache's.
      qel::QEL_InitEngine();
      if (qel::TileDiskCacheManager* m = qel::TileDiskCacheManager::GetInstance()) {
        if (qel::TileDiskCache* cache = m->findDatabase(5)) {
          cache->ensureOpen();
          tileFile = cache->path().substr(cache->path().rfind('/') + 1);
        }
      }
      qel::QEL_Destroy();
      qel::http::DiskCacheStore(*dir + "/cache/resource/cache.db", 0);
    }
    fillCacheFile(tileCache(large),
                  "INSERT INTO map (tileid, lastmodifiedtime, data, accessedtime, updatetime) "
                  "SELECT x, 0, zeroblob(1048576), 0, 0 FROM n",
                  1024);
    fillCacheFile(large + "/cache/resource/cache.db",
                  "INSERT INTO cache (url, data, etag, serverDate, lastModified, expireDate, headers) "
                  "SELECT 'http://h/' || x, zeroblob(1048576), '', 0, 0, 0, '' FROM n",
                  1024);
  }
  ~EngineFolders() {
    for (const std::string& dir : {empty, large}) FileUtil::removeDirectoryTree(dir.c_str(), false);
  }
};

const EngineFolders& engineFolders() {
  static const EngineFolders f;
  return f;
}

// The host's start of the engine, argument 0 with empty caches, 1 with 1 GB ones.
void BM_InitEngine(benchmark::State& state) {
  const EngineFolders& f = engineFolders();
  const std::string& dir = state.range(0) ? f.large : f.empty;
  activateEngineConfiguration(dir);
  for (auto _ : state) {
    benchmark::DoNotOptimize(qel::QEL_InitEngine());
    state.PauseTiming();
    qel::QEL_Destroy();
    state.ResumeTiming();
  }
  state.counters["tile MB"] = double(qel::getFileSize(f.tileCache(dir).c_str())) / 1e6;
  state.counters["model MB"] = double(qel::getFileSize((dir + "/cache/resource/cache.db").c_str())) / 1e6;
}
BENCHMARK(BM_InitEngine)->Arg(0)->Arg(1)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

// The first read of the engine's tile cache, as the first tile request makes
// it, on a cache set up as the engine sets it up; the arguments as above.
void BM_FirstTileCacheRead(benchmark::State& state) {
  const EngineFolders& f = engineFolders();
  const std::string& dir = state.range(0) ? f.large : f.empty;
  const std::shared_ptr<qel::ConfigurationData> configuration = activateEngineConfiguration(dir);
  for (auto _ : state) {
    state.PauseTiming();
    auto caches = std::make_unique<qel::TileDiskCacheManager>();
    caches->openLayerDatabases(configuration);
    qel::TileDiskCache* cache = caches->findDatabase(5);
    state.ResumeTiming();
    benchmark::DoNotOptimize(cache->readTile(qel::TileID(16, 1, 1), nullptr, nullptr, false));
    state.PauseTiming();
    caches.reset();
    state.ResumeTiming();
  }
  state.counters["tile MB"] = double(qel::getFileSize(f.tileCache(dir).c_str())) / 1e6;
}
BENCHMARK(BM_FirstTileCacheRead)->Arg(0)->Arg(1)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
