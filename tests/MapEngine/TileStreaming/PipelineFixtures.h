// Fixtures shared by the tile pipeline tests: temporary folders, a layer
// configuration made from short descriptions, offline map databases and a
// sample tile made with the tile writer.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "MCL/parser/ConfigurationData.h"
#include "MCL/parser/LayerConfiguration.h"
#include "MCL/parser/LayerInfo.h"
#include "MCL/util/Environment.h"
#include "MapEngine/Tile/TileID.h"
#include "base/FileSystem.h"
#include "base/FileUtil.h"
#include "support/TileWriter.h"

namespace qel::test {

// Owns a fresh folder and removes it with its contents on destruction, so it should outlive
// whatever keeps files open in there.
struct TempDir {
  std::string path;
  TempDir() {
    // mkdtemp writes the final name into its argument, so this has to be a writable array and not
    // a pointer to a literal.
    char tmpl[] = "/tmp/tile_pipeline_XXXXXX";
    const char* d = mkdtemp(tmpl);
    path = d ? d : "";
  }
  ~TempDir() { FileUtil::removeDirectoryTree(path.c_str(), false); }
};

// The defaults describe a map layer with a disk cache, so a test sets just the fields it cares
// about. Replacing flags without kLayerDiskCache turns the cache off.
struct LayerSpec {
  uint32_t id = 5;
  uint16_t flags = kLayerMapLayer | kLayerDiskCache;
  std::string tileUrlTemplate;
  std::string dbUri;
  std::string name = "road";
  std::string version;
  int32_t type = 1;
  int32_t sourceKind = 0;
  std::string sourceVersion;
  std::string sourceUri;
  std::map<uint8_t, TileRange> extent;
};

// Data under dir/data, offline map under dir/full.
inline std::shared_ptr<ConfigurationData> makeConfiguration(const std::string& dir, const std::vector<LayerSpec>& specs,
                                                            const std::string& identifier = "000000000") {
  std::vector<std::unique_ptr<LayerInfo>> layers;
  for (const LayerSpec& s : specs) {
    auto r = std::make_unique<LayerInfoRecord>();
    r->id = s.id;
    r->flags = s.flags;
    r->tileUrlTemplate = s.tileUrlTemplate;
    r->dbUri = s.dbUri;
    r->name = s.name;
    r->version = s.version;
    r->type = s.type;
    r->source.kind = s.sourceKind;
    r->source.version = s.sourceVersion;
    r->source.uri = s.sourceUri;
    // Without an extent the record's pointer stays null. Otherwise the levels are listed in
    // ascending order, because the map iterates by key.
    if (!s.extent.empty()) {
      r->extent = std::make_unique<std::map<uint8_t, TileRange>>(s.extent);
      for (const auto& e : s.extent) r->extentLevels.push_back(e.first);
    }
    layers.push_back(std::make_unique<LayerInfo>(std::move(r)));
  }
  ConfigurationLoaderParams options;
  options.identifier = identifier;
  options.fullMapDir = dir + "/full";
  auto env = std::make_shared<Environment>(dir + "/root", dir + "/data", dir + "/cache", dir + "/full", "");
  // SQLite and fopen create files but not folders, so the folders that will hold databases must
  // exist first. The root and cache folders are just named here, not created.
  makeDirectories((dir + "/data/map_tile").c_str());
  makeDirectories((dir + "/full").c_str());
  return std::make_shared<ConfigurationData>(1, options, nullptr, nullptr,
                                             std::make_shared<LayerConfiguration>(std::move(layers)), nullptr,
                                             nullptr, env);
}

// A database with table `map` holding the given tiles.
inline void writeMapDb(const std::string& path, const std::vector<std::pair<TileID, std::vector<uint8_t>>>& tiles) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE map (tileid INTEGER PRIMARY KEY, data BLOB)", nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO map VALUES(?, ?)", -1, &st, nullptr), SQLITE_OK);
  // One prepared statement serves all rows. It must be reset after each step, since SQLite refuses
  // to bind to a statement that is still running. The tile key is the primary key, so a tile given
  // twice fails the step check.
  for (const auto& t : tiles) {
    sqlite3_bind_int64(st, 1, tileDiskKey(t.first));
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so they need not outlive the call.
    sqlite3_bind_blob(st, 2, t.second.data(), int(t.second.size()), SQLITE_TRANSIENT);
    ASSERT_EQ(sqlite3_step(st), SQLITE_DONE);
    sqlite3_reset(st);
  }
  // The statement has to go first: sqlite3_close refuses to close a connection with an unfinalized
  // statement.
  sqlite3_finalize(st);
  sqlite3_close(db);
}

// Reads in binary mode. A file that cannot be opened gives an empty string, the same as an empty
// file.
inline std::string readFile(const std::string& path) {
  std::string out;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
  }
  return out;
}

// Replaces an existing file. It returns void because the ASSERT macros return from the function
// without a value.
inline void writeFile(const std::string& path, const std::string& content) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(f);
  std::fwrite(content.data(), 1, content.size(), f);
  std::fclose(f);
}

// One polyline stack of the layer, uncompressed.
inline std::vector<uint8_t> sampleTile(uint32_t layerId, int x = 10) {
  // x changes one coordinate of the line, so a test can make tiles whose contents differ.
  TileWriter::Layer layer{layerId, 2, {{100, TileWriter::kPolyline, {{{{{x, 20}, {15, 17}}}, {{"name", "A"}}}}}}};
  return TileWriter::encode(layer);
}

inline std::string asText(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Polls until the condition holds or the time is up.
inline bool waitFor(const std::function<bool()>& condition, int timeoutMs = 10000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // One last check after the deadline catches a condition that came true during the final sleep,
  // and lets a timeout of 0 still test once. The condition runs on the calling thread, so it has
  // to lock whatever other threads write.
  return condition();
}

}  // namespace qel::test
