/*
 * Runs the tile cache and its manager on real SQLite files in temporary directories. A test
 * usually fills a file through a cache, then changes, damages or locks it from outside, and checks
 * what the cache answers, what it logs and what a separate connection finds in the file. Many
 * tests let one cache go out of scope before opening the next, so that answers come from the file
 * and not from memory. The manager tests build a configuration from hand-made layers and cover
 * file names, sweeping, trimming and the check that runs on another thread.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "MCL/parser/ConfigurationData.h"
#include "MCL/parser/LayerConfiguration.h"
#include "MCL/parser/LayerInfo.h"
#include "MCL/util/Environment.h"
#include "MapEngine/DiskCache/TileDiskCache.h"
#include "MapEngine/DiskCache/TileDiskCacheManager.h"
#include "base/FileSystem.h"
#include "base/FileUtil.h"
#include "support/DamagedDatabase.h"
#include "support/LogCapture.h"
#include "support/SmallFileSystem.h"
#include "support/SqlCheckGate.h"

using namespace qel;
using qel::test::LogCapture;

namespace {

std::string makeTempDir() {
  // mkdtemp replaces the X's in place, so the template has to be a writable array and not a
  // pointer to a literal.
  char tmpl[] = "/tmp/tile_cache_XXXXXX";
  const char* d = mkdtemp(tmpl);
  return d ? d : "";
}

// Deletes its directory at the end of the scope. Declare it before the caches that use it: locals
// are destroyed in reverse order, so the caches close their files first.
struct TempDir {
  std::string path = makeTempDir();
  ~TempDir() { FileUtil::removeDirectoryTree(path.c_str(), false); }
};

// Runs a query on a separate connection; the single-column rows as text.
std::vector<std::string> query(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  std::vector<std::string> rows;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK)
      while (sqlite3_step(st) == SQLITE_ROW) {
        const unsigned char* t = sqlite3_column_text(st, 0);
        rows.push_back(t ? reinterpret_cast<const char*>(t) : "NULL");
      }
    // The statement has to be finalized before the close, since sqlite3_close refuses a connection
    // that still has statements. Finalizing a null statement does nothing.
    sqlite3_finalize(st);
  }
  // SQLite usually hands out a connection even when the open fails, so the close stands outside
  // the success branch.
  sqlite3_close(db);
  return rows;
}

void writeFile(const std::string& path, const std::string& content) {
  FILE* f = std::fopen(path.c_str(), "wb");
  // A failed ASSERT returns from this helper only; the calling test runs on, though it is marked
  // as failed.
  ASSERT_TRUE(f);
  std::fwrite(content.data(), 1, content.size(), f);
  std::fclose(f);
}

// Writes the tiles (16, i, 0) for i below count, each holding blob, into the cache file at path.
void writeTiles(const std::string& path, int32_t layer, uint32_t count, const std::vector<uint8_t>& blob) {
  // The cache is local, so it is gone when the helper returns and the caller can damage the file
  // with no cache of this helper on it.
  TileDiskCache cache(layer);
  cache.setPath(path);
  for (uint32_t i = 0; i < count; ++i) ASSERT_TRUE(cache.insertTile(TileID(16, i, 0), blob.data(), blob.size(), 0));
}

// Its key in the table is 130000698500003172: the level 13, then 6985 and 3172, each padded to
// eight digits.
const TileID kTile(13, 6985, 3172);
const std::vector<uint8_t> kBytes{1, 2, 3, 4, 5};

}  // namespace

TEST(TileDiskCache, SchemaAndSettingsThroughSqlite) {
  TempDir dir;
  const std::string path = dir.path + "/a.db";
  {
    TileDiskCache cache(1);
    cache.setPath(path);
    ASSERT_TRUE(cache.ensureOpen());
    EXPECT_EQ(query(path, "PRAGMA user_version"), std::vector<std::string>{"3"});
    EXPECT_EQ(query(path, "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
    // Mode 1 is full auto-vacuum: pages freed by a transaction are cut off the file when it
    // commits.
    EXPECT_EQ(query(path, "PRAGMA auto_vacuum"), std::vector<std::string>{"1"});
    // SQLite keeps the column list as it was typed, so this comparison also fails on a mere change
    // of spacing in the CREATE statement.
    const auto schema = query(path, "SELECT sql FROM sqlite_master WHERE name='map'");
    ASSERT_EQ(schema.size(), 1u);
    EXPECT_EQ(schema[0],
              "CREATE TABLE map (tileid INTEGER NOT NULL, lastmodifiedtime INTEGER, data BLOB, accessedtime "
              "INTEGER, updatetime INTEGER, CONSTRAINT tile_id_index PRIMARY KEY (tileid))");
    ASSERT_TRUE(cache.insertTile(kTile, kBytes.data(), kBytes.size(), 1234));
    // The last value is 0 because no update stamp was set on this cache. The access time is left
    // out of the comparison.
    EXPECT_EQ(query(path, "SELECT tileid || ',' || lastmodifiedtime || ',' || hex(data) || ',' || updatetime FROM map"),
              std::vector<std::string>{"130000698500003172,1234,0102030405,0"});
  }
  // A file of another format version is replaced by an empty one.
  query(path, "PRAGMA user_version=2");
  TileDiskCache again(1);
  again.setPath(path);
  // With null outputs readTile only reports the row's state. The tile was stored above, so its
  // absence shows that the old rows went with the old version.
  EXPECT_EQ(again.readTile(kTile, nullptr, nullptr, false), TileDiskCache::kAbsent);
  EXPECT_EQ(query(path, "PRAGMA user_version"), std::vector<std::string>{"3"});
}

// On a full disk a write that was not stored says so: every insert that
// returned true can be read back after a reopen, and a bulk insert fails.
TEST(TileDiskCache, FullDiskWritesReportFailure) {
  test::SmallFileSystem fs("2m");
  if (!fs.ok) GTEST_SKIP() << "cannot mount a small file system here";
  const std::string path = fs.path + "/full.db";
  // 300 tiles of 20000 bytes come to 6 MB, so the inserts must run out of room part of the way.
  std::vector<uint8_t> blob(20000);
  // Gives bytes that vary along the blob. The product is taken before the shift: i = 1 gives 7919
  // >> 3 = 989, stored as 221.
  for (size_t i = 0; i < blob.size(); ++i) blob[i] = uint8_t(i * 7919 >> 3);
  std::vector<bool> reported(300, false);
  size_t stored = 0;
  {
    TileDiskCache cache(3);
    cache.setPath(path);
    for (uint32_t i = 0; i < reported.size(); ++i) {
      reported[i] = cache.insertTile(TileID(16, i, 0), blob.data(), blob.size(), 0);
      stored += reported[i];
    }
    // Both bounds are needed: with no success, the read-back below would check nothing, and with
    // no failure, the disk was never full.
    EXPECT_GT(stored, 0u);
    EXPECT_LT(stored, reported.size());
    std::vector<TileBulkRecord> records;
    // Columns from 1000 up were not tried before, so these ten rows need about 200 KB of new room
    // instead of reusing that of old rows.
    for (uint32_t i = 0; i < 10; ++i) records.push_back({TileID(16, 1000 + i, 0), blob.data(), blob.size(), 0});
    EXPECT_FALSE(cache.insertBulk(records));
  }
  TileDiskCache reopened(3);
  reopened.setPath(path);
  for (uint32_t i = 0; i < reported.size(); ++i) {
    // Only acknowledged inserts are checked; a refused one promises nothing either way.
    if (reported[i]) {
      EXPECT_EQ(reopened.readTile(TileID(16, i, 0), nullptr, nullptr, false), TileDiskCache::kFresh) << i;
    }
  }
}

// A file that still carries the right version but whose pages are damaged is
// replaced by an empty cache at the first statement that finds the damage.
TEST(TileDiskCache, DamagedFileIsRebuilt) {
  TempDir dir;
  const std::string path = dir.path + "/damaged.db";
  const std::vector<uint8_t> blob(3000, 0x42);
  writeTiles(path, 4, 100, blob);
  const auto pageSize = query(path, "PRAGMA page_size");
  ASSERT_EQ(pageSize.size(), 1u);
  {
    // Keep the header page (and with it the version); overwrite every other page.
    FILE* f = std::fopen(path.c_str(), "r+b");
    ASSERT_TRUE(f);
    // Page 1 starts at offset 0, so an offset of one page size is the start of page 2. The size is
    // read from the file because it can differ between databases.
    std::fseek(f, std::stol(pageSize[0]), SEEK_SET);
    const std::string junk(200000, '\xA5');
    std::fwrite(junk.data(), 1, junk.size(), f);
    std::fclose(f);
  }
  // The version sits in the header page and still reads 3, so a version check alone would accept
  // this file.
  ASSERT_EQ(query(path, "PRAGMA user_version"), std::vector<std::string>{"3"});

  // The capture starts before the cache exists, so messages from opening the file are counted too.
  LogCapture cap(true);
  TileDiskCache cache(4);
  cache.setPath(path);
  EXPECT_EQ(cache.readTile(TileID(16, 5, 0), nullptr, nullptr, false), TileDiskCache::kAbsent);
  EXPECT_TRUE(cache.insertTile(kTile, kBytes.data(), kBytes.size(), 9));
  std::vector<uint8_t> out;
  EXPECT_EQ(cache.readTile(kTile, &out, nullptr, false), TileDiskCache::kFresh);
  EXPECT_EQ(out, kBytes);
  EXPECT_EQ(query(path, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
  // Each matching line adds one. A second replacement would have thrown away the tile written
  // after the first.
  size_t rebuilt = 0;
  for (const auto& line : cap.lines()) rebuilt += line.text.find("damaged, starting an empty one") != std::string::npos;
  EXPECT_EQ(rebuilt, 1u);
}

// A start after the file was damaged: a file that cannot be used is replaced by
// an empty one (logged once) when it is opened. Every write stores its tile,
// old rows read back whole or not at all, later writes read back, and after a
// restart every tile this run wrote is there, in a sound file.
TEST(TileDiskCache, DamagedFilesAreReplacedByAnEmptyCache) {
  const std::vector<uint8_t> blob(3000, 0x42);
  for (const test::DamageCase& c : test::damageCases()) {
    TempDir dir;
    const std::string path = dir.path + "/layer.db";
    {
      TileDiskCache cache(4);
      cache.setPath(path);
      // Old rows take columns 0 to 99; the batches written after the damage start at 1000 and
      // 2000, so no insert meets an existing key.
      for (uint32_t i = 0; i < 100; ++i) ASSERT_TRUE(cache.insertTile(TileID(16, i, 0), blob.data(), blob.size(), 0));
      // A killed process leaves the file with its -wal and -shm as they are now.
      if (c.crashImage) {
        // The copy must be made while the cache is still open: when the last connection closes,
        // SQLite normally moves the log into the file and deletes it.
        ASSERT_TRUE(test::copyDatabaseFiles(path, path + ".crash"));
      }
    }
    if (c.crashImage) {
      // Puts the copied state back over the cleanly closed file, so the next open finds a log to
      // recover.
      ASSERT_TRUE(test::copyDatabaseFiles(path + ".crash", path));
    }
    ASSERT_TRUE(test::damageDatabase(path, c.damage, "map")) << c.name;

    LogCapture cap(true);
    {
      TileDiskCache cache(4);
      cache.setPath(path);
      // Writing comes first, so an insert and not a read is the first use of the damaged file.
      for (uint32_t i = 0; i < 20; ++i) {
        EXPECT_TRUE(cache.insertTile(TileID(16, 1000 + i, 0), kBytes.data(), kBytes.size(), i)) << c.name << " " << i;
      }
      for (uint32_t i = 0; i < 100; ++i) {
        std::vector<uint8_t> out;
        const int state = cache.readTile(TileID(16, i, 0), &out, nullptr, false);
        // How many old rows survive depends on the kind of damage, so no number is expected. A row
        // that is found must match byte for byte.
        EXPECT_TRUE(state == TileDiskCache::kAbsent || out == blob) << c.name << " " << i;
      }
      // This second batch follows the reads of the old rows, so it shows that writes still work
      // after damaged pages may have been met.
      for (uint32_t i = 0; i < 20; ++i) {
        EXPECT_TRUE(cache.insertTile(TileID(16, 2000 + i, 0), kBytes.data(), kBytes.size(), i)) << c.name << " " << i;
      }
      for (uint32_t i = 0; i < 20; ++i) {
        std::vector<uint8_t> out;
        EXPECT_EQ(cache.readTile(TileID(16, 2000 + i, 0), &out, nullptr, false), TileDiskCache::kFresh) << c.name;
        EXPECT_EQ(out, kBytes) << c.name;
      }
    }
    {
      TileDiskCache restarted(4);
      restarted.setPath(path);
      // The first batch counts as well: had a later read replaced the file, columns 1000 to 1019
      // would be missing here.
      for (uint32_t first : {1000u, 2000u}) {
        for (uint32_t i = 0; i < 20; ++i) {
          std::vector<uint8_t> out;
          EXPECT_EQ(restarted.readTile(TileID(16, first + i, 0), &out, nullptr, false), TileDiskCache::kFresh)
              << c.name << " " << first + i;
          EXPECT_EQ(out, kBytes) << c.name << " " << first + i;
        }
      }
    }
    EXPECT_EQ(query(path, "PRAGMA integrity_check"), std::vector<std::string>{"ok"}) << c.name;
    EXPECT_EQ(query(path, "PRAGMA user_version"), std::vector<std::string>{"3"}) << c.name;
    size_t replaced = 0;
    for (const auto& line : cap.lines()) replaced += line.text.find("starting an empty one") != std::string::npos;
    // The capture spans both runs, so a second replacement at the restart would fail here. Damage
    // that does not force a replacement may pass with none.
    EXPECT_LE(replaced, 1u) << c.name;
    if (c.mustReplace) {
      EXPECT_EQ(replaced, 1u) << c.name;
    }
  }
}

// Beside the file, the write-ahead log of another layer's file, as a killed
// process leaves it: the file starts afresh rather than hand out the other
// layer's tiles.
TEST(TileDiskCache, LogOfAnotherCacheStartsAfresh) {
  TempDir dir;
  const std::string path = dir.path + "/layer.db", other = dir.path + "/other.db";
  writeTiles(path, 4, 150, kBytes);
  const std::vector<uint8_t> theirs(3000, 0x77);
  {
    TileDiskCache cache(5);
    cache.setPath(other);
    // Columns 0 and 1 exist in both layers under the same keys but with other bytes, so a tile
    // taken from the wrong log would show.
    for (uint32_t i = 0; i < 2; ++i) ASSERT_TRUE(cache.insertTile(TileID(16, i, 0), theirs.data(), theirs.size(), 0));
    // Copied while this cache is open, so that its rows are still in the log; after a close there
    // would normally be no log left to borrow.
    ASSERT_TRUE(test::copyDatabaseFiles(other, other + ".crash"));
  }
  // SQLite finds a log by its name alone, the database path plus -wal, so this rename is enough to
  // attach it to the wrong file.
  ASSERT_EQ(std::rename((other + ".crash-wal").c_str(), (path + "-wal").c_str()), 0);
  LogCapture cap(true);
  TileDiskCache cache(4);
  cache.setPath(path);
  for (uint32_t i = 0; i < 150; ++i) {
    std::vector<uint8_t> out;
    const int state = cache.readTile(TileID(16, i, 0), &out, nullptr, false);
    EXPECT_TRUE(state == TileDiskCache::kAbsent || out == kBytes) << i;
  }
  EXPECT_TRUE(cap.containsTag("TileDiskCache", "starting an empty one"));
}

// The keys of long rows are intact but their continuation pages are junk: an
// insert of such a key conflicts, and a read of it finds the damage. The
// insert replaces the file and is stored in the new one.
TEST(TileDiskCache, ConflictWithAnUnreadableRowReplacesTheFile) {
  TempDir dir;
  const std::string path = dir.path + "/long.db";
  // 10000 bytes do not fit a page of the usual 4096, so SQLite keeps the start of the row beside
  // its key and the rest in overflow pages.
  const std::vector<uint8_t> blob(10000, 0x42);
  writeTiles(path, 5, 20, blob);
  ASSERT_TRUE(test::damageDatabase(path, test::Damage::kOverflowPagesOverwritten, "map"));
  LogCapture cap(true);
  {
    TileDiskCache cache(5);
    cache.setPath(path);
    // Tries columns 0, 5, 10 and 15. Once the file has been replaced the remaining keys are new to
    // it, and each insert must still be readable.
    for (uint32_t i = 0; i < 20; i += 5) {
      EXPECT_TRUE(cache.insertTile(TileID(16, i, 0), kBytes.data(), kBytes.size(), 7)) << i;
      std::vector<uint8_t> out;
      EXPECT_EQ(cache.readTile(TileID(16, i, 0), &out, nullptr, false), TileDiskCache::kFresh) << i;
      EXPECT_EQ(out, kBytes) << i;
    }
  }
  EXPECT_EQ(query(path, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
  EXPECT_TRUE(cap.containsTag("TileDiskCache", "cache file damaged, starting an empty one, layer:5"));
}

TEST(TileDiskCache, FreshStaleTouchAndWrites) {
  TempDir dir;
  TileDiskCache cache(7);
  cache.setPath(dir.path + "/b.db");
  // Rows carry the stamp that was set when they were written. A row with an older stamp than the
  // cache's present one still has its data but reads as stale.
  cache.setUpdateStamp(100);
  ASSERT_TRUE(cache.insertTile(kTile, kBytes.data(), kBytes.size(), 55));
  {
    LogCapture cap(true);
    // insertTile does not overwrite: a key that exists gives false and a log line, and the stored
    // row stays. Replacing is done by updateTile or insertBulk.
    EXPECT_FALSE(cache.insertTile(kTile, kBytes.data(), kBytes.size(), 55));  // already there
    EXPECT_TRUE(cap.containsTag("TileDiskCache", "failed to insert, layer:7, tileID:130000698500003172"));
  }
  std::vector<uint8_t> out;
  int64_t lm = 0;
  EXPECT_EQ(cache.readTile(kTile, &out, &lm, true), TileDiskCache::kFresh);
  EXPECT_EQ(out, kBytes);
  EXPECT_EQ(lm, 55);

  cache.setUpdateStamp(200);
  // The row was written under 100 and the cache now stands at 200, so it is stale until touchTile
  // gives it the new stamp.
  EXPECT_EQ(cache.readTile(kTile, &out, nullptr, true), TileDiskCache::kStale);
  EXPECT_TRUE(cache.touchTile(kTile));
  EXPECT_EQ(cache.readTile(kTile, nullptr, nullptr, false), TileDiskCache::kFresh);

  const std::vector<uint8_t> newer{9, 9};
  EXPECT_TRUE(cache.updateTile(kTile, newer.data(), newer.size(), 77));
  EXPECT_EQ(cache.readTile(kTile, &out, &lm, false), TileDiskCache::kFresh);
  EXPECT_EQ(out, newer);
  EXPECT_EQ(lm, 77);

  EXPECT_TRUE(cache.removeTile(kTile));
  // The marker value shows that a miss leaves the caller's buffer alone; the buffer cannot be used
  // to tell whether a tile was found.
  out = {42};
  EXPECT_EQ(cache.readTile(kTile, &out, nullptr, false), TileDiskCache::kAbsent);
  EXPECT_EQ(out, std::vector<uint8_t>{42});
}

TEST(TileDiskCache, TouchOnReadRenewsOnlyFreshRows) {
  TempDir dir;
  const std::string path = dir.path + "/c.db";
  TileDiskCache cache(1);
  cache.setPath(path);
  cache.setUpdateStamp(200);
  // The lower column gives a the smaller key, so queries ordered by tileid list a before b.
  const TileID a(10, 1, 1), b(10, 2, 2);
  ASSERT_TRUE(cache.insertTile(a, kBytes.data(), kBytes.size(), 0));
  ASSERT_TRUE(cache.insertTile(b, kBytes.data(), kBytes.size(), 0));
  // Sets both times to 5, far in the past, so that any time written later is sure to differ.
  query(path, "UPDATE map SET accessedtime=5");
  // Only b gets the older stamp: 100 is below the cache's 200, so b reads stale while a reads
  // fresh.
  query(path, "UPDATE map SET updatetime=100 WHERE tileid=" + std::to_string(tileDiskKey(b)));
  EXPECT_EQ(cache.readTile(a, nullptr, nullptr, true), TileDiskCache::kFresh);
  EXPECT_EQ(cache.readTile(b, nullptr, nullptr, true), TileDiskCache::kStale);
  // The hit is noted, not written: the file is unchanged until the noted times go out.
  EXPECT_TRUE(cache.hasPendingAccessTimes());
  EXPECT_EQ(query(path, "SELECT accessedtime FROM map ORDER BY tileid"), (std::vector<std::string>{"5", "5"}));
  // Eviction writes them first, so the stale row is now the oldest and goes first.
  EXPECT_EQ(cache.evictOldest(1), 1);
  EXPECT_FALSE(cache.hasPendingAccessTimes());
  const auto times = query(path, "SELECT accessedtime FROM map ORDER BY tileid");
  ASSERT_EQ(times.size(), 1u);
  EXPECT_NE(times[0], "5");
  EXPECT_EQ(cache.readTile(a, nullptr, nullptr, false), TileDiskCache::kFresh);
  EXPECT_EQ(cache.readTile(b, nullptr, nullptr, false), TileDiskCache::kAbsent);
}

TEST(TileDiskCache, NotedAccessTimesAreWrittenTogetherUnderTheirStamp) {
  TempDir dir;
  const std::string path = dir.path + "/n.db";
  TileDiskCache cache(1);
  cache.setPath(path);
  cache.setUpdateStamp(200);
  std::vector<TileBulkRecord> records;
  for (uint32_t i = 0; i < 8; ++i) records.push_back({TileID(12, i, i), kBytes.data(), kBytes.size(), 0});
  ASSERT_TRUE(cache.insertBulk(records));
  query(path, "UPDATE map SET accessedtime=5");
  // Columns 0, 2, 4 and 6 are read, so four of the eight rows get a new time and four keep 5.
  for (uint32_t i = 0; i < 8; i += 2) EXPECT_EQ(cache.readTile(TileID(12, i, i), nullptr, nullptr, true), TileDiskCache::kFresh);
  EXPECT_TRUE(cache.flushAccessTimes());
  EXPECT_FALSE(cache.hasPendingAccessTimes());
  EXPECT_EQ(query(path, "SELECT COUNT(*) FROM map WHERE accessedtime=5"), std::vector<std::string>{"4"});
  // A new update stamp writes what was noted under the old one first: the row read
  // fresh under 200 keeps 200 and reads stale under 300.
  query(path, "UPDATE map SET accessedtime=5");
  EXPECT_EQ(cache.readTile(TileID(12, 1, 1), nullptr, nullptr, true), TileDiskCache::kFresh);
  // The order matters: the noted hit has to go out while 200 is still the stamp. Written under
  // 300, it would mark old data as fresh.
  cache.setUpdateStamp(300);
  // One row of eight was read since the reset, so seven keep 5.
  EXPECT_EQ(query(path, "SELECT COUNT(*) FROM map WHERE accessedtime=5"), std::vector<std::string>{"7"});
  EXPECT_EQ(cache.readTile(TileID(12, 1, 1), nullptr, nullptr, false), TileDiskCache::kStale);
  // Close writes the rest.
  cache.setUpdateStamp(200);
  // The stamp was put back to 200 because only a fresh hit is noted; under 300 this row would read
  // stale and close would have nothing to write.
  EXPECT_EQ(cache.readTile(TileID(12, 3, 3), nullptr, nullptr, true), TileDiskCache::kFresh);
  cache.close();
  // Columns 1 and 3 now have new times, which leaves six of the eight at 5.
  EXPECT_EQ(query(path, "SELECT COUNT(*) FROM map WHERE accessedtime=5"), std::vector<std::string>{"6"});
}

TEST(TileDiskCache, BulkWriteKeepsRowsBeforeAFailure) {
  TempDir dir;
  const std::string path = dir.path + "/d.db";
  TileDiskCache cache(3);
  cache.setPath(path);
  // An empty batch counts as success, so callers need not test for it.
  EXPECT_TRUE(cache.insertBulk({}));
  std::vector<TileBulkRecord> records;
  // The records hold pointers to the bytes and not copies, so the bytes have to outlive the
  // insertBulk call.
  for (uint32_t i = 0; i < 20; ++i) records.push_back({TileID(12, i, i), kBytes.data(), kBytes.size(), int64_t(i)});
  ASSERT_TRUE(cache.insertBulk(records));
  EXPECT_EQ(query(path, "SELECT count(*) FROM map"), std::vector<std::string>{"20"});
  // Replacing rows and touching one without data.
  const std::vector<uint8_t> other{7};
  // Unlike insertTile, a bulk write replaces an existing row. The second record gives only a tile
  // ID, which stands for a touch.
  ASSERT_TRUE(cache.insertBulk({{TileID(12, 0, 0), other.data(), other.size(), 99}, {TileID(12, 1, 1)}}));
  std::vector<uint8_t> out;
  int64_t lm = 0;
  EXPECT_EQ(cache.readTile(TileID(12, 0, 0), &out, &lm, false), TileDiskCache::kFresh);
  EXPECT_EQ(out, other);
  EXPECT_EQ(lm, 99);

  // A row too large to bind stops the batch; the rows before it stay.
  LogCapture cap(true);
  // The middle record claims 2^40 bytes, more than SQLite accepts for one value, while its buffer
  // holds five. The write has to be refused on the size alone, before any byte is read.
  std::vector<TileBulkRecord> bad{{TileID(14, 1, 1), kBytes.data(), kBytes.size(), 0},
                                  {TileID(14, 2, 2), kBytes.data(), size_t(1) << 40, 0},
                                  {TileID(14, 3, 3), kBytes.data(), kBytes.size(), 0}};
  EXPECT_FALSE(cache.insertBulk(bad));
  EXPECT_TRUE(cap.containsTag("TileDiskCache", "failed to insert bulk, layer:3"));
  // A failed batch is not undone: false means that some rows are missing, not that none were
  // stored.
  EXPECT_EQ(cache.readTile(TileID(14, 1, 1), nullptr, nullptr, false), TileDiskCache::kFresh);
  EXPECT_EQ(cache.readTile(TileID(14, 3, 3), nullptr, nullptr, false), TileDiskCache::kAbsent);
  // 20 rows from the first batch plus the one stored before the failure; replacing and touching
  // added none.
  EXPECT_EQ(query(path, "SELECT count(*) FROM map"), std::vector<std::string>{"21"});
}

TEST(TileDiskCache, EvictionClearAndSize) {
  TempDir dir;
  const std::string path = dir.path + "/e.db";
  TileDiskCache cache(1);
  cache.setPath(path);
  EXPECT_FALSE(cache.checkpoint());  // not open yet
  std::vector<uint8_t> blob(4000, 0xAB);
  std::vector<TileBulkRecord> records;
  for (uint32_t i = 0; i < 100; ++i) records.push_back({TileID(15, i, 0), blob.data(), blob.size(), 0});
  ASSERT_TRUE(cache.insertBulk(records));
  // Gives each tile its own time, 1000 for column 0 up to 1099 for column 99, as rows of one batch
  // could otherwise share a time and leave the order open.
  for (uint32_t i = 0; i < 100; ++i)
    query(path, "UPDATE map SET accessedtime=" + std::to_string(1000 + i) + " WHERE tileid=" +
                    std::to_string(tileDiskKey(TileID(15, i, 0))));
  const uint64_t before = cache.getSize();
  EXPECT_GT(before, 400000u);
  // Evicting 30 removes the times 1000 to 1029, so column 29 is the last to go and column 30 the
  // first to stay.
  EXPECT_EQ(cache.evictOldest(30), 30);
  EXPECT_EQ(cache.readTile(TileID(15, 29, 0), nullptr, nullptr, false), TileDiskCache::kAbsent);
  EXPECT_EQ(cache.readTile(TileID(15, 30, 0), nullptr, nullptr, false), TileDiskCache::kFresh);
  EXPECT_LT(cache.getSize(), before);
  EXPECT_TRUE(cache.checkpoint());
  EXPECT_TRUE(cache.clear());
  EXPECT_EQ(query(path, "SELECT count(*) FROM map"), std::vector<std::string>{"0"});
}

TEST(TileDiskCache, UnusableFilesAnswerNothing) {
  TempDir dir;
  {
    // A file that is not a database is replaced by a new cache.
    const std::string path = dir.path + "/junk.db";
    // The file starts with x's and not with the SQLite header, so SQLite rejects it as not a
    // database.
    writeFile(path, std::string(8192, 'x'));
    TileDiskCache cache(1);
    cache.setPath(path);
    EXPECT_TRUE(cache.insertTile(kTile, kBytes.data(), kBytes.size(), 0));
    EXPECT_EQ(cache.readTile(kTile, nullptr, nullptr, false), TileDiskCache::kFresh);
  }
  {
    // A path that cannot be opened: every operation answers "nothing".
    TileDiskCache cache(1);
    // SQLite creates a missing file but not missing directories, so this open cannot succeed.
    cache.setPath(dir.path + "/missing/dir/x.db");
    EXPECT_EQ(cache.readTile(kTile, nullptr, nullptr, false), TileDiskCache::kAbsent);
    EXPECT_FALSE(cache.insertTile(kTile, kBytes.data(), kBytes.size(), 0));
    EXPECT_FALSE(cache.insertBulk({{kTile, kBytes.data(), kBytes.size(), 0}}));
    EXPECT_EQ(cache.getSize(), 0u);
    EXPECT_EQ(cache.evictOldest(5), 0);
  }
  {
    // A directory holding files where the file should be is left as it is:
    // the cache runs without its file and says so once.
    const std::string path = dir.path + "/taken.db";
    ASSERT_TRUE(makeDirectory(path.c_str()));
    writeFile(path + "/other", "kept");
    LogCapture cap(true);
    TileDiskCache cache(6);
    cache.setPath(path);
    for (int i = 0; i < 3; ++i) {
      EXPECT_FALSE(cache.insertTile(kTile, kBytes.data(), kBytes.size(), 0));
      EXPECT_EQ(cache.readTile(kTile, nullptr, nullptr, false), TileDiskCache::kAbsent);
    }
    // Three inserts and three reads make six failing uses, yet one line is logged in total.
    EXPECT_EQ(cap.count(), 1u);
    EXPECT_TRUE(
        cap.containsTag("TileDiskCache", "is a directory that is not empty; running without this cache, layer:6"));
    EXPECT_TRUE(fileExists((path + "/other").c_str()));
  }
  {
    // A cache locked by another writer keeps its rows.
    const std::string path = dir.path + "/locked.db";
    {
      TileDiskCache cache(1);
      cache.setPath(path);
      ASSERT_TRUE(cache.insertTile(kTile, kBytes.data(), kBytes.size(), 0));
    }
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    // The locking mode is needed as well: in write-ahead mode BEGIN EXCLUSIVE by itself still lets
    // other connections read.
    ASSERT_EQ(sqlite3_exec(other, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr),
              SQLITE_OK);
    {
      TileDiskCache cache(1);
      cache.setPath(path);
      // The miss means that the file is busy and not that it is damaged. Taking the lock for
      // damage would replace the file and lose the row checked below.
      EXPECT_EQ(cache.readTile(kTile, nullptr, nullptr, false), TileDiskCache::kAbsent);
    }
    // The lock has to be released before the last cache opens; finding the tile then proves that
    // the file was left in place.
    sqlite3_exec(other, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    TileDiskCache cache(1);
    cache.setPath(path);
    EXPECT_EQ(cache.readTile(kTile, nullptr, nullptr, false), TileDiskCache::kFresh);
  }
}

namespace {

// Builds a layer with just the fields these tests use. In flags, the layers with bit 0x2 get a
// disk cache, and stamp ends up as the cache's update stamp.
std::unique_ptr<LayerInfo> layer(uint32_t id, uint16_t flags, const std::string& tilePath, const std::string& version,
                                 int64_t stamp = 0) {
  auto r = std::make_unique<LayerInfoRecord>();
  r->id = id;
  r->flags = flags;
  r->tilePath = tilePath;
  r->version = version;
  r->partialUpdateTime = stamp;
  return std::make_unique<LayerInfo>(std::move(r));
}

// The layers are moved in, as unique pointers cannot be copied. The tile caches live in the
// map_tile directory under cacheDir.
std::shared_ptr<ConfigurationData> configuration(const std::string& cacheDir,
                                                 std::vector<std::unique_ptr<LayerInfo>> layers,
                                                 const std::string& identifier = "host.app") {
  ConfigurationLoaderParams options;
  options.identifier = identifier;
  auto env = std::make_shared<Environment>(cacheDir + "/root", cacheDir + "/data", cacheDir, cacheDir + "/full", "");
  return std::make_shared<ConfigurationData>(1, options, nullptr, nullptr,
                                             std::make_shared<LayerConfiguration>(std::move(layers)), nullptr,
                                             nullptr, env);
}

}  // namespace

TEST(TileDiskCacheManager, FileNames) {
  // The name joins the layer id, the identifier and the tile path, in which dot, slash and space
  // turn into dashes. The version 9 does not appear because a tile path is given.
  EXPECT_EQ(TileDiskCacheManager::databaseFileName(*layer(12, 2, "road.v1/base map", "9"), "000000000"),
            "TileDBLayer_12_000000000_road-v1-base-map.db");
  // With no tile path the version takes its place, and its underscore becomes a dash.
  EXPECT_EQ(TileDiskCacheManager::databaseFileName(*layer(12, 2, "", "v_2"), "id"), "TileDBLayer_12_id_v-2.db");
  // With neither of them the last part is empty but its separator stays.
  EXPECT_EQ(TileDiskCacheManager::databaseFileName(*layer(12, 2, "", ""), "id"), "TileDBLayer_12_id_.db");
  // An identifier of safe characters keeps its spelling, so a peer sharing the
  // folder finds (and never sweeps) the same file.
  EXPECT_EQ(TileDiskCacheManager::databaseFileName(*layer(3, 2, "roads", ""), "com.example.app_2-x"),
            "TileDBLayer_3_com.example.app_2-x_roads.db");
  // The host's identifier cannot lead out of the cache directory.
  EXPECT_EQ(TileDiskCacheManager::databaseFileName(*layer(1, 2, "a", ""), "../../etc/x"),
            "TileDBLayer_1_.__.__etc_x_a.db");
  EXPECT_EQ(TileDiskCacheManager::databaseFileName(*layer(1, 2, "a\n\x01", ""), "id"), "TileDBLayer_1_id_a__.db");
}

TEST(TileDiskCacheManager, OpensLayersAndSweepsStaleFiles) {
  TempDir dir;
  const std::string cacheDir = dir.path + "/map_tile";
  ASSERT_TRUE(makeDirectories(cacheDir.c_str()));
  // This log belongs to the name that layer 1 will get, so the sweep has to keep it although its
  // database does not exist yet.
  const std::string keepWal = "TileDBLayer_1_host.app_roads.db-wal";
  // The name of the layer that is dropped below for its repeated id. Its file must survive the
  // sweep even though that layer opens no cache.
  const std::string dupName = "TileDBLayer_1_host.app_second.db";
  // This name belongs to no layer, so the sweep has to remove the file.
  writeFile(cacheDir + "/old.db", "x");
  writeFile(cacheDir + "/" + keepWal, "");
  writeFile(cacheDir + "/" + dupName, "");
  ASSERT_TRUE(makeDirectory((cacheDir + "/subdir").c_str()));

  std::vector<std::unique_ptr<LayerInfo>> layers;
  layers.push_back(layer(1, 0x3, "roads", "", 100));
  layers.push_back(layer(2, 0x1, "areas", ""));  // not disk cached
  layers.push_back(layer(1, 0x2, "second", ""));  // duplicate id
  layers.push_back(layer(5, 0x2, "", "v3"));

  EXPECT_EQ(TileDiskCacheManager::GetInstance(), nullptr);
  ASSERT_TRUE(TileDiskCacheManager::create());
  TileDiskCacheManager* m = TileDiskCacheManager::GetInstance();
  ASSERT_NE(m, nullptr);
  m->openLayerDatabases(configuration(dir.path, std::move(layers)));
  EXPECT_TRUE(m->isInitialised());
  ASSERT_NE(m->findDatabase(1), nullptr);
  // The path ends in roads, so of two layers with the same id the first one in the list gets the
  // cache.
  EXPECT_EQ(m->findDatabase(1)->path(), cacheDir + "/TileDBLayer_1_host.app_roads.db");
  EXPECT_EQ(m->findDatabase(1)->updateStamp(), 100);
  EXPECT_EQ(m->findDatabase(2), nullptr);
  ASSERT_NE(m->findDatabase(5), nullptr);
  EXPECT_FALSE(fileExists((cacheDir + "/old.db").c_str()));
  EXPECT_TRUE(fileExists((cacheDir + "/" + keepWal).c_str()));
  EXPECT_TRUE(fileExists((cacheDir + "/" + dupName).c_str()));
  EXPECT_TRUE(fileExists((cacheDir + "/subdir").c_str()));

  // Three empty databases report an empty cache; no limit is never over it.
  for (uint32_t id : {1u, 5u}) EXPECT_TRUE(m->findDatabase(id)->ensureOpen());
  // Both files exist with their tables by now, so the total is not simply the length of the files
  // on disk.
  EXPECT_EQ(m->getTotalSize(), 0u);
  EXPECT_FALSE(m->isOverLimit());

  m->release();
  EXPECT_FALSE(m->isInitialised());
  EXPECT_EQ(m->findDatabase(1), nullptr);
  // Destroying the shared instance leaves none behind for the tests that follow.
  TileDiskCacheManager::destroy();
  EXPECT_EQ(TileDiskCacheManager::GetInstance(), nullptr);
}

// In MiB, with 50 free, a cache of 300 is to shrink to 250, and caches of 20 and 55 stop at the
// floor of 10. A limit below the result wins, as 100 does over 250, but a limit of 1 is raised to
// the floor.
TEST(TileDiskCacheManager, TrimTargets) {
  const uint64_t MiB = 1048576;
  // A limit of 0 means none, and stays 0 while space is ample; with 50 MiB free it still gives
  // 250. Free space of -1 means unknown and leaves the limit as it is.
  struct Case {
    uint64_t limit, size;
    int64_t free;
    uint64_t target;
  } cases[] = {
      {2048 * MiB, 300 * MiB, int64_t(50 * MiB), 250 * MiB},
      {2048 * MiB, 300 * MiB, int64_t(500 * MiB), 2048 * MiB},
      {0, 300 * MiB, int64_t(500 * MiB), 0},
      {1 * MiB, 300 * MiB, int64_t(500 * MiB), 10 * MiB},
      {2048 * MiB, 20 * MiB, int64_t(50 * MiB), 10 * MiB},
      {2048 * MiB, 55 * MiB, int64_t(50 * MiB), 10 * MiB},
      {100 * MiB, 300 * MiB, int64_t(50 * MiB), 100 * MiB},
      {0, 300 * MiB, int64_t(50 * MiB), 250 * MiB},
      {2048 * MiB, 300 * MiB, -1, 2048 * MiB},
  };
  // The message divides by a signed MiB because free can be -1; an unsigned division would turn
  // that into a huge number.
  for (const Case& c : cases)
    EXPECT_EQ(TileDiskCacheManager::trimTarget(c.limit, c.size, c.free), c.target)
        << c.limit / MiB << " " << c.size / MiB << " " << c.free / int64_t(MiB);
}

TEST(TileDiskCacheManager, EnforceSizeLimitEvictsOldestFirst) {
  TempDir dir;
  std::vector<std::unique_ptr<LayerInfo>> layers;
  layers.push_back(layer(1, 0x2, "big", ""));
  TileDiskCacheManager m;
  m.openLayerDatabases(configuration(dir.path, std::move(layers)));
  TileDiskCache* cache = m.findDatabase(1);
  ASSERT_NE(cache, nullptr);
  std::vector<uint8_t> blob(100000, 0x5A);
  std::vector<TileBulkRecord> records;
  // 200 tiles of 100000 bytes are 20 million bytes, about 19 MiB, well above the 10 MiB floor.
  for (uint32_t i = 0; i < 200; ++i) records.push_back({TileID(16, i, 0), blob.data(), blob.size(), 0});
  // The manager's caches check their file on another thread and refuse writes meanwhile, so the
  // insert has to wait for ensureOpen.
  ASSERT_TRUE(cache->ensureOpen());
  ASSERT_TRUE(cache->insertBulk(records));
  for (uint32_t i = 0; i < 200; ++i)
    query(cache->path(), "UPDATE map SET accessedtime=" + std::to_string(i) + " WHERE tileid=" +
                             std::to_string(tileDiskKey(TileID(16, i, 0))));
  ASSERT_GT(m.getTotalSize(), 15u * 1048576);
  m.setSizeLimit(1);  // the target never goes below 10 MiB
  EXPECT_TRUE(m.isOverLimit());
  // Starts as true, so the false expected below must come from the call.
  bool remains = true;
  m.enforceSizeLimit(60000, &remains);
  EXPECT_FALSE(remains);
  // 10 MiB has room for at most 104 of these tiles, so about half must go: the oldest, column 0,
  // is gone and the newest, column 199, remains.
  EXPECT_LE(m.getTotalSize(), 10u * 1048576);
  EXPECT_EQ(cache->readTile(TileID(16, 0, 0), nullptr, nullptr, false), TileDiskCache::kAbsent);
  EXPECT_EQ(cache->readTile(TileID(16, 199, 0), nullptr, nullptr, false), TileDiskCache::kFresh);
  EXPECT_TRUE(m.clearAll());
  EXPECT_EQ(query(cache->path(), "SELECT count(*) FROM map"), std::vector<std::string>{"0"});
}

// A free-space query that fails leaves the configured limit in force and is
// reported once, not on every trimming pass.
TEST(TileDiskCacheManager, UnknownFreeSpaceIsLoggedOnce) {
  TempDir dir;
  std::vector<std::unique_ptr<LayerInfo>> layers;
  TileDiskCacheManager m;
  m.openLayerDatabases(configuration(dir.path, std::move(layers)));
  ASSERT_FALSE(m.cacheDirectory().empty());
  // With the directory gone the free-space query has nothing to ask about. The removal works
  // because a configuration without layers puts no files there.
  ASSERT_TRUE(removeDirectory(m.cacheDirectory().c_str()));
  m.setSizeLimit(50u << 20);
  LogCapture cap(true);
  for (int i = 0; i < 3; ++i) {
    bool remains = true;
    m.enforceSizeLimit(1000, &remains);
    EXPECT_FALSE(remains);
  }
  // The failing system call and the decision to keep the limit are separate log lines, so each is
  // counted by itself over the three passes.
  size_t statfsLines = 0, unknownLines = 0;
  for (const auto& line : cap.lines()) {
    statfsLines += line.text.find("statfs error") != std::string::npos;
    unknownLines += line.text.find("unknown, keeping the size limit") != std::string::npos;
  }
  EXPECT_EQ(statfsLines, 1u);
  EXPECT_EQ(unknownLines, 1u);
  // The failure does not change the setting: 50 << 20 is 52428800 bytes, as set above.
  EXPECT_EQ(m.getSizeLimit(), 50u << 20);
}

// The engine's caches check their file on a thread of their own: while the
// check runs, a read misses and a write is refused at once, and then the file
// serves what it held.
TEST(TileDiskCacheManager, FileIsCheckedOnAWorkerWhileUsesMiss) {
  TempDir dir;
  std::vector<std::unique_ptr<LayerInfo>> layers;
  layers.push_back(layer(1, 0x2, "roads", ""));
  TileDiskCacheManager m;
  m.openLayerDatabases(configuration(dir.path, std::move(layers)));
  TileDiskCache* cache = m.findDatabase(1);
  ASSERT_NE(cache, nullptr);
  {
    // A separate cache fills the file before the manager's own cache has used it, so there is a
    // tile to be missed during the check and found after it.
    TileDiskCache writer(1);
    writer.setPath(cache->path());
    ASSERT_TRUE(writer.insertTile(kTile, kBytes.data(), kBytes.size(), 1));
  }
  // The gate has to exist before the first read, because that read is what starts the check.
  test::SqlCheckGate gate(std::chrono::seconds(5));
  EXPECT_EQ(cache->readTile(kTile, nullptr, nullptr, false), TileDiskCache::kAbsent);
  // Waits until the check is really being held, so that the insert and the read below are sure to
  // fall within it.
  ASSERT_TRUE(gate.waitForHeldCheck());
  const TileID other(13, 1, 1);
  // Refused at once and not queued: the caller gets false, and should not expect the tile to turn
  // up later.
  EXPECT_FALSE(cache->insertTile(other, kBytes.data(), kBytes.size(), 1));
  EXPECT_EQ(cache->readTile(kTile, nullptr, nullptr, false), TileDiskCache::kAbsent);
  gate.open();
  // Opening the gate only lets the check go on. ensureOpen waits for its end; without it the next
  // read could still miss.
  ASSERT_TRUE(cache->ensureOpen());
  std::vector<uint8_t> out;
  EXPECT_EQ(cache->readTile(kTile, &out, nullptr, false), TileDiskCache::kFresh);
  EXPECT_EQ(out, kBytes);
  // Confirms that the check did not run on the calling thread, even though that thread waited for
  // it in ensureOpen.
  EXPECT_FALSE(gate.ranOn(std::this_thread::get_id()));
}
