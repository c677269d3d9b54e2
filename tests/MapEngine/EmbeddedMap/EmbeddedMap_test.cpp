/*
 * Tests three layers of the embedded map: the SQLite wrapper that returns tile bytes, the decoder
 * that turns one boundary tile into named areas, and the service that joins both to tell which
 * area a world point lies in. The fixtures run the other way: a layer is encoded, compressed,
 * written to a map database and then read back through the code under test. Shapes are given in
 * tile units and become world positions only for the service. Databases live in a temporary
 * directory local to the test, so no state passes between tests.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "MapEngine/EmbeddedMap/AddressTile.h"
#include "MapEngine/EmbeddedMap/AreaNameService.h"
#include "MapEngine/EmbeddedMap/EmbeddedMapDB.h"
#include "MapEngine/Tile/TileGeoFrame.h"
#include "MapEngine/TileStreaming/PipelineFixtures.h"
#include "base/FileSystem.h"
#include "base/FileUtil.h"
#include "support/LogCapture.h"
#include "support/TileWriter.h"

using namespace qel;
using qel::test::LogCapture;
using qel::test::TempDir;
using qel::test::writeFile;
using qel::test::writeMapDb;
using W = qel::test::TileWriter;

namespace {

// Works over its own connection, so the change reaches the file behind the back of the service
// that has it open. Errors are not reported here.
void exec(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

// Makes a feature with one part, the outer ring. A feature with a second ring has to use
// W::Feature directly.
W::Feature area(std::vector<W::Point> ring, std::vector<std::pair<std::string, std::string>> names) {
  return W::Feature({std::move(ring)}, std::move(names));
}

// A boundary tile: two squares side by side and a triangle given as a closed 4-point ring.
std::vector<uint8_t> boundaryTile() {
  // The polyline stack comes first, so the decoder must get past it to reach the polygons. The
  // empty gu_name and the id attribute must leave no trace in the names: "Alpha", "" and "Gamma"
  // give "Alpha Gamma" with one space, and Tri stays "Tri".
  W::Layer layer(0, 4,
                 {W::Stack(1, W::kPolyline, {W::Feature({{{0, 0}, {5, 5}}})}),
                  W::Stack(2, W::kPolygon,
                           {area({{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}, {0, 0}},
                                 {{"do_name", "Alpha"}, {"gu_name", ""}, {"name", "Gamma"}}),
                            area({{1000, 0}, {2000, 0}, {2000, 1000}, {1000, 1000}, {1000, 0}}, {{"name", "East"}}),
                            area({{3000, 0}, {4000, 0}, {3000, 1000}, {3000, 0}}, {{"do_name", "Tri"}, {"id", "4"}})})});
  return W::compress(W::encode(layer));
}

// World point of tile units (u, v) in the tile.
std::pair<double, double> world(const TileID& tile, double u, double v) {
  TileGeoFrame f(tile);
  return {f.originX + u * f.unitSize, f.originY + v * f.unitSize};
}

}  // namespace

// The tag comes from the file name alone, so the directory layer_1_x must not be matched in the
// third case. layer_12_base_alpha gives alpha, not base_alpha, and a name with nothing after the
// number gives an empty tag. The extension may be absent.
TEST(EmbeddedMapDB, VersionTags) {
  struct Case {
    const char* path;
    const char* tag;
  } cases[] = {
      {"/data/map/layer_12_base_alpha.db", "alpha"},
      {"/data/map/layer_12.db", ""},
      {"/data/layer_1_x/layer_12_beta.db", "beta"},
      {"/data/map/admin.db", ""},
      {"/data/map/layer_3_v2", "v2"},
  };
  for (const Case& c : cases) EXPECT_EQ(EmbeddedMapDB::versionTagOf(c.path), c.tag) << c.path;
}

TEST(EmbeddedMapDB, OpenReadClose) {
  TempDir dir;
  const std::string path = dir.path + "/layer_7_base_v5.db";
  writeMapDb(path, {{TileID(13, 6985, 3172), {1, 2, 3}}});
  EXPECT_TRUE(isMapDbAvailable(path));

  EmbeddedMapDB db(7);
  std::vector<uint8_t> out{9};
  // The results of read: -1 while no database is open, 0 for a row that was found, 2 for a tile
  // without a row.
  EXPECT_EQ(db.read(TileID(13, 6985, 3172), out), -1);
  ASSERT_TRUE(db.open(path));
  EXPECT_TRUE(db.open(path));  // same path: nothing changes
  EXPECT_EQ(db.versionTag(), "v5");
  EXPECT_EQ(db.read(TileID(13, 6985, 3172), out), 0);
  EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3}));
  // The 9 is a marker: a miss must leave the caller's buffer as it was.
  out = {9};
  EXPECT_EQ(db.read(TileID(13, 6985, 3173), out), 2);
  EXPECT_EQ(out, std::vector<uint8_t>{9});
  EXPECT_EQ(db.read(TileID(13, 6985, 3172), out), 0);  // the statement is reused
  db.close();
  EXPECT_EQ(db.read(TileID(13, 6985, 3172), out), -1);
  // Closing drops the connection but keeps the tag.
  EXPECT_EQ(db.versionTag(), "v5");
  EXPECT_TRUE(db.open(path));  // opens again after a close
}

// A failed open has to tell a damaged file from a missing or locked one, because a locked map
// still holds good data.
TEST(EmbeddedMapDB, OnlyCorruptFilesAreDeleted) {
  TempDir dir;
  {
    LogCapture cap(true);
    EmbeddedMapDB db(1);
    EXPECT_FALSE(db.open(dir.path + "/layer_1_missing.db"));
    EXPECT_TRUE(cap.containsTag("EmbeddedMapCache", "sqlite3_open() failed, pFilePath:"));
    EXPECT_FALSE(isMapDbAvailable(dir.path + "/layer_1_missing.db"));
  }
  {
    const std::string junk = dir.path + "/layer_2_junk.db";
    // These bytes lack the SQLite header. sqlite3_open does not read the file, so the damage shows
    // only once open makes a first real access.
    writeFile(junk, std::string(4096, 'j'));
    EmbeddedMapDB db(2);
    EXPECT_FALSE(db.open(junk));
    EXPECT_FALSE(fileExists(junk.c_str()));
    std::vector<uint8_t> out;
    EXPECT_EQ(db.read(TileID(1, 0, 0), out), -1);
  }
  {
    // A database that is busy when opened stays on disk.
    const std::string path = dir.path + "/layer_3_busy.db";
    writeMapDb(path, {{TileID(1, 0, 0), {1}}});
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    // The exclusive transaction keeps other connections from reading, which makes the open below
    // fail although the file is intact.
    ASSERT_EQ(sqlite3_exec(other, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr),
              SQLITE_OK);
    EmbeddedMapDB db(3);
    EXPECT_FALSE(db.open(path));
    EXPECT_TRUE(fileExists(path.c_str()));
    sqlite3_exec(other, "COMMIT;", nullptr, nullptr, nullptr);
    // In exclusive locking mode the lock outlives the COMMIT and goes away with the connection, so
    // the retry has to follow this close.
    sqlite3_close(other);
    EXPECT_TRUE(db.open(path));
    std::vector<uint8_t> out;
    EXPECT_EQ(db.read(TileID(1, 0, 0), out), 0);
  }
}

// Edges and corners count as inside. The ring is open, so the point (0, 5) lies on the implied
// side from the last point (0, 10) back to (0, 0).
TEST(AddressArea, ContainsWithEdges) {
  AddressArea a;
  a.ring = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  // Assigning the ring does not update the box, so it is extended point by point.
  for (const auto& p : a.ring) a.bounds.extend(p.x, p.y);
  struct Case {
    float x, y;
    bool inside;
  } cases[] = {{5, 5, true}, {0, 5, true}, {10, 5, true}, {5, 0, true}, {5, 10, true},
               {11, 5, false}, {-1, 5, false}, {5, 10.5f, false}, {0, 0, true}};
  for (const Case& c : cases) EXPECT_EQ(a.contains(c.x, c.y), c.inside) << c.x << "," << c.y;
  AddressArea empty;
  EXPECT_FALSE(empty.contains(0, 0));
}

TEST(AreaNameService, NamesCachingAndEviction) {
  // World zero is the middle of the level 13 grid: 2^13 = 8192 tiles a side, half of which is
  // 4096. Far outside points are clamped to the grid, and a large y lands in row 0, so rows count
  // down from the top.
  EXPECT_EQ(AreaNameService::tileForPoint(0, 0), TileID(13, 4096, 4096));
  EXPECT_EQ(AreaNameService::tileForPoint(-1e12, 1e12), TileID(13, 0, 0));

  TempDir dir;
  const std::string path = dir.path + "/admin.db";
  const TileID first(13, 6985, 3172);
  std::vector<std::pair<TileID, std::vector<uint8_t>>> tiles;
  for (uint32_t i = 0; i < 6; ++i) tiles.push_back({TileID(13, 6985 + i, 3172), boundaryTile()});
  writeMapDb(path, tiles);

  AreaNameService service;
  std::string name;
  EXPECT_FALSE(service.getAreaName(0, 0, name));  // closed
  EXPECT_FALSE(service.openPath(""));
  ASSERT_TRUE(service.openPath(path));

  // On the shared edge the last hit area answers first.
  struct Query {
    double u, v;
    const char* name;
  } queries[] = {{500, 500, "Alpha Gamma"}, {1500, 500, "East"}, {1000, 500, "East"},
                 {3100, 100, "Tri"},        {3900, 900, ""},     {2500, 500, ""}};
  for (const Query& q : queries) {
    auto p = world(first, q.u, q.v);
    name.clear();
    // The result says whether the tile could be read, not whether an area was hit. (3900, 900) is
    // inside Tri's box but past its slanted side, where u + v = 1000 counted from the corner at
    // 3000; it returns true with an empty name.
    EXPECT_TRUE(service.getAreaName(p.first, p.second, name));
    EXPECT_EQ(name, q.name) << q.u << "," << q.v;
  }

  // Cached: the row can go and the tile still answers.
  exec(path, ("DELETE FROM map WHERE tileid=" + std::to_string(tileDiskKey(first))).c_str());
  auto p = world(first, 500, 500);
  name.clear();
  EXPECT_TRUE(service.getAreaName(p.first, p.second, name));
  EXPECT_EQ(name, "Alpha Gamma");
  // Four other tiles push the first one out; it is read again and is gone now.
  for (uint32_t i = 1; i <= 4; ++i) {
    // Tiles 6986 to 6989 follow the first, making five in all, so the cache is expected to hold
    // four. The first is both the oldest and the least recently used.
    auto q = world(TileID(13, 6985 + i, 3172), 1500, 500);
    name.clear();
    EXPECT_TRUE(service.getAreaName(q.first, q.second, name));
    EXPECT_EQ(name, "East");
  }
  // A failed lookup must not touch the caller's string.
  name = "unchanged";
  EXPECT_FALSE(service.getAreaName(p.first, p.second, name));
  EXPECT_EQ(name, "unchanged");
  // A tile that is not in the database.
  auto missing = world(TileID(13, 7000, 3172), 10, 10);
  EXPECT_FALSE(service.getAreaName(missing.first, missing.second, name));
  EXPECT_TRUE(service.close());
  EXPECT_FALSE(service.getAreaName(p.first, p.second, name));
}

TEST(AddressTile, BadTilesKeepWhatWasDecoded) {
  const std::vector<uint8_t> raw = W::encode(W::Layer(
      0, 4,
      {W::Stack(2, W::kPolygon,
                {area({{0, 0}, {100, 0}, {100, 100}, {0, 0}}, {{"name", "First"}}),
                 area({{200, 0}, {300, 0}, {300, 100}, {200, 0}}, {{"name", "Second"}})})}));
  const TileID tile(13, 1, 1);
  {
    AddressTile t(tile);
    const auto z = W::compress(raw);
    EXPECT_TRUE(t.buildAddressTile(z.data(), z.size()));
    EXPECT_EQ(t.areas().size(), 2u);
    EXPECT_EQ(t.areas()[0]->ring.size(), 3u);  // closing point dropped
  }
  // Every cut of the inflated bytes ends normally; the areas before the cut stay.
  for (size_t n = 0; n < raw.size(); ++n) {
    LogCapture cap(true);
    AddressTile t(tile);
    // The cut is made before compression, so inflating succeeds and the tile parser itself meets
    // the early end. The second area closes the tile, so a cut leaves at most the first one whole.
    const auto z = W::compress(std::vector<uint8_t>(raw.begin(), raw.begin() + std::ptrdiff_t(n)));
    EXPECT_FALSE(t.buildAddressTile(z.data(), z.size())) << n;
    EXPECT_LE(t.areas().size(), 1u) << n;
  }
  const auto whole = W::compress(raw);
  // These fail ahead of the area data, so nothing may remain. The truncated case cuts the
  // compressed stream itself, and the version case carries 2 where the good tiles carry 4.
  struct Bad {
    const char* name;
    std::vector<uint8_t> bytes;
  } bad[] = {
      {"not zlib", {1, 2, 3, 4, 5}},
      {"truncated zlib", std::vector<uint8_t>(whole.begin(), whole.begin() + 10)},
      {"version 2", W::compress(W::encode(W::Layer(0, 2, {W::Stack(2, W::kPolygon, {area({{0, 0}}, {})})})))},
      {"empty", {}},
  };
  for (const Bad& b : bad) {
    AddressTile t(tile);
    EXPECT_FALSE(t.buildAddressTile(b.bytes.data(), b.bytes.size())) << b.name;
    EXPECT_TRUE(t.areas().empty()) << b.name;
  }
  // Two parts: the assertion line, and the outer ring alone makes the area.
  LogCapture cap(true);
  AddressTile two(tile);
  const auto z = W::compress(W::encode(W::Layer(
      0, 4,
      {W::Stack(2, W::kPolygon,
                {W::Feature({{{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}}, {{10, 10}, {20, 10}, {20, 20}, {10, 10}}},
                            {{"gu_name", "Beta"}})})})));
  EXPECT_TRUE(two.buildAddressTile(z.data(), z.size()));
  ASSERT_EQ(two.areas().size(), 1u);
  // Five outer points less the closing one make 4; the inner ring adds none.
  EXPECT_EQ(two.areas()[0]->ring.size(), 4u);
  EXPECT_EQ(two.areas()[0]->name, "Beta");
  EXPECT_TRUE(cap.contains("QEL_ASSERT(AddressTile:buildAddressTile:122)"));
}
