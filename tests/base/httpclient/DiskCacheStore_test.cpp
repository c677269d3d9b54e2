/*
 * Exercises the SQLite-backed response cache on real files: schema, entry round trips, version
 * checks, trimming, and what happens when the file is damaged, locked or unusable. The tests work
 * from both sides, through the store's own calls and through a separate SQLite connection that
 * reads what reached the file. Many of them put a store in an inner scope, because its destruction
 * closes the database and the next store then starts from the file alone. Log capture is used
 * where a replaced or unusable file must be reported, and reported once.
 */
#include "base/httpclient/DiskCacheStore.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "base/FileSystem.h"
#include "base/FileUtil.h"
#include "support/DamagedDatabase.h"
#include "support/LogCapture.h"

namespace qel::http {
namespace {

// Gives each test a new directory, so that the database and its -wal and -shm companions start out
// absent and go away together.
class DiskCacheStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qel_http_cache_XXXXXX";
    dir = mkdtemp(tmpl);
    path = dir + "/cache.db";
  }
  void TearDown() override { ::FileUtil::removeDirectoryTree(dir.c_str(), false); }

  // Runs one query on a separate connection and returns the first column as text.
  std::string query(const std::string& sql) {
    // Opened without the create flag, so a missing file stays missing. An empty result can mean a
    // failed open, bad SQL, no row or a NULL column, so callers compare with a non-empty text.
    sqlite3* db = nullptr;
    std::string out;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
      sqlite3_stmt* st = nullptr;
      if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(st, 0);
        out = text ? reinterpret_cast<const char*>(text) : "";
      }
      // The statement has to be finalized before the close, or SQLite refuses to close the
      // connection. Both calls accept null, and a handle from a failed open needs closing too.
      sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return out;
  }

  static CacheStore::Entry entry(const std::string& body, int64_t expire) {
    CacheStore::Entry e;
    e.data.assign(body.begin(), body.end());
    // The tag is built from the body, so entry("a", 1) carries "e-a" in quotes, and a test can
    // tell from the tag alone which put wrote a row.
    e.etag = "\"e-" + body + "\"";
    e.serverDate = 1000;
    e.lastModified = 900;
    e.expireDate = expire;
    e.headers = {{"Content-Type", "text/plain"}, {"ETag", e.etag}};
    return e;
  }

  std::string dir;
  std::string path;
};

TEST_F(DiskCacheStoreTest, NewFileGetsSchemaAndPragmas) {
  {
    DiskCacheStore store(path, 0);
    ASSERT_TRUE(store.isOpen());
    EXPECT_GT(store.getSize(), 0);
  }
  EXPECT_EQ(query("PRAGMA user_version"), "3");
  // Mode 1 is full auto-vacuum, which gives freed pages back at each commit. SQLite needs it set
  // before the first table is created, so it cannot simply be switched on later.
  EXPECT_EQ(query("PRAGMA auto_vacuum"), "1");
  EXPECT_EQ(query("PRAGMA journal_mode"), "wal");
  // SQLite keeps the column list as it was written, so even a change of spacing in the statement
  // shows up here.
  EXPECT_EQ(query("SELECT sql FROM sqlite_master WHERE name='cache'"),
            "CREATE TABLE cache (url TEXT PRIMARY KEY, data BLOB, etag TEXT, serverDate INTEGER, lastModified "
            "INTEGER, expireDate INTEGER, headers TEXT)");
  EXPECT_EQ(query("SELECT sql FROM sqlite_master WHERE name='idxExpireDate'"),
            "CREATE INDEX idxExpireDate ON cache(expireDate ASC)");
}

TEST_F(DiskCacheStoreTest, PutGetReplaceRemoveClear) {
  DiskCacheStore store(path, 0);
  EXPECT_EQ(store.get("http://h/a"), nullptr);
  store.put("http://h/a", entry("first", 5000));
  store.put("http://h/a", entry("second", 6000));
  // The quote and the SQL in this URL must be stored as plain data. The table still exists
  // afterwards and the count of 2 below includes this row.
  store.put("http://h/b'; DROP TABLE cache; --", entry("odd", 7000));
  auto got = store.get("http://h/a");
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(std::string(got->data.begin(), got->data.end()), "second");
  EXPECT_EQ(got->etag, "\"e-second\"");
  EXPECT_EQ(got->serverDate, 1000);
  EXPECT_EQ(got->lastModified, 900);
  EXPECT_EQ(got->expireDate, 6000);
  EXPECT_EQ(got->headers.size(), 2u);
  // The stored name is Content-Type; the lower-case lookup works because header names are compared
  // without regard to case, while the text in the file keeps the original spelling.
  EXPECT_EQ(got->headers["content-type"], "text/plain");
  EXPECT_EQ(got->headers["etag"], "\"e-second\"");
  EXPECT_EQ(query("SELECT count(*) FROM cache"), "2");
  EXPECT_EQ(query("SELECT headers FROM cache WHERE url='http://h/a'"),
            "Content-Type:text/plain\nETag:\"e-second\"\n");
  ASSERT_NE(store.get("http://h/b'; DROP TABLE cache; --"), nullptr);

  // An entry without body or headers is still a hit, to be told apart from the null pointer of a
  // miss.
  CacheStore::Entry empty;
  store.put("http://h/empty", empty);
  auto e = store.get("http://h/empty");
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(e->data.empty());
  EXPECT_TRUE(e->headers.empty());

  store.remove("http://h/a");
  EXPECT_EQ(store.get("http://h/a"), nullptr);
  store.clear();
  EXPECT_EQ(query("SELECT count(*) FROM cache"), "0");
}

TEST_F(DiskCacheStoreTest, HeaderTextParsing) {
  // Blank lines and lines without a colon are skipped. A line splits at its first colon, so
  // "b:2:3" gives "2:3"; the first of two equal names wins, so "a:dup" is dropped; spaces around a
  // value stay.
  HeaderMap h = DiskCacheStore::parseHeaders("A:1\n\nno colon\nb:2:3\na:dup\nC: spaced \n");
  EXPECT_EQ(h.size(), 3u);
  EXPECT_EQ(h["a"], "1");
  EXPECT_EQ(h["B"], "2:3");
  EXPECT_EQ(h["c"], " spaced ");
}

TEST_F(DiskCacheStoreTest, ReopenKeepsOrReplacesByVersion) {
  struct Case {
    const char* name;
    const char* prepare;  // SQL run on the file after the first store closed, or null
    bool garbage;         // overwrite the file with non-database bytes
    bool keepsRow;
  } cases[] = {
      {"current", nullptr, false, true},
      {"old version", "PRAGMA user_version=2", false, false},
      {"newer version", "PRAGMA user_version=4", false, false},
      {"not a database", nullptr, true, false},
  };
  for (const auto& c : cases) {
    // The log and shared-memory files go with the database, so that nothing of the previous case
    // can be recovered into the new file.
    removeFile(path.c_str());
    removeFile((path + "-wal").c_str());
    removeFile((path + "-shm").c_str());
    {
      DiskCacheStore store(path, 0);
      store.put("http://h/k", entry("kept", 1));
    }
    if (c.prepare) query(c.prepare);
    if (c.garbage) {
      // Without its companions the overwritten file is the only thing the store finds.
      removeFile((path + "-wal").c_str());
      removeFile((path + "-shm").c_str());
      std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string(4096, 'z');
    }
    // A version above the current one is replaced just like a lower one; only an exact match keeps
    // the row.
    DiskCacheStore store(path, 0);
    ASSERT_TRUE(store.isOpen()) << c.name;
    EXPECT_EQ(store.get("http://h/k") != nullptr, c.keepsRow) << c.name;
    store.put("http://h/new", entry("n", 1));
    EXPECT_NE(store.get("http://h/new"), nullptr) << c.name;
    EXPECT_EQ(query("PRAGMA user_version"), "3") << c.name;
  }
}

// A start after the file was damaged: a file that cannot be used is replaced by
// an empty one (logged once) when it is opened. Every put stores its response,
// old entries read back whole or not at all, later puts read back, and after a
// restart every response this run stored is there, in a sound file.
TEST_F(DiskCacheStoreTest, DamagedFilesAreReplacedByAnEmptyCache) {
  const std::string old(3000, 'o');
  for (const test::DamageCase& c : test::damageCases()) {
    removeSqliteFiles(path);
    {
      DiskCacheStore store(path, 0);
      // A hundred bodies of 3000 bytes spread the table over many pages, so damage to one part can
      // leave other rows readable.
      for (int i = 0; i < 100; ++i) ASSERT_TRUE(store.put("http://h/old/" + std::to_string(i), entry(old, 1)));
      if (c.crashImage) {
        // Copied while the store is still open, as closing the last connection would fold the
        // write-ahead log into the main file and remove it.
        ASSERT_TRUE(test::copyDatabaseFiles(path, path + ".crash"));
      }
    }
    if (c.crashImage) {
      ASSERT_TRUE(test::copyDatabaseFiles(path + ".crash", path));
    }
    ASSERT_TRUE(test::damageDatabase(path, c.damage, "cache")) << c.name;

    // The capture covers the restart as well, so a second replacement there would break the limit
    // of one message.
    test::LogCapture cap(true);
    {
      DiskCacheStore store(path, 0);
      ASSERT_TRUE(store.isOpen()) << c.name;
      // These rows are written before the old ones are read: if a later read runs into the damage,
      // they must still be there after the restart.
      for (int i = 0; i < 20; ++i) EXPECT_TRUE(store.put("http://h/a/" + std::to_string(i), entry("a", 1))) << c.name << i;
      for (int i = 0; i < 100; ++i) {
        auto got = store.get("http://h/old/" + std::to_string(i));
        // Losing an old row is acceptable, returning one with changed bytes is not.
        EXPECT_TRUE(!got || std::string(got->data.begin(), got->data.end()) == old) << c.name << " " << i;
      }
      for (int i = 0; i < 20; ++i) EXPECT_TRUE(store.put("http://h/b/" + std::to_string(i), entry("b", 1))) << c.name << i;
      for (int i = 0; i < 20; ++i) {
        auto got = store.get("http://h/b/" + std::to_string(i));
        EXPECT_TRUE(got && got->etag == "\"e-b\"") << c.name << " " << i;
      }
    }
    {
      DiskCacheStore restarted(path, 0);
      for (const char* run : {"a", "b"}) {
        for (int i = 0; i < 20; ++i) {
          auto got = restarted.get(std::string("http://h/") + run + "/" + std::to_string(i));
          EXPECT_TRUE(got && got->etag == "\"e-" + std::string(run) + "\"") << c.name << " " << run << i;
        }
      }
    }
    EXPECT_EQ(query("PRAGMA integrity_check"), "ok") << c.name;
    EXPECT_EQ(query("PRAGMA user_version"), "3") << c.name;
    size_t replaced = 0;
    for (const auto& line : cap.lines()) replaced += line.text.find("starting an empty one") != std::string::npos;
    EXPECT_LE(replaced, 1u) << c.name;
    // Some kinds of damage can be survived with the file kept, so exactly one replacement is
    // demanded only where the case says so.
    if (c.mustReplace) {
      EXPECT_EQ(replaced, 1u) << c.name;
    }
  }
}

// Beside the file, the write-ahead log of another cache's file (as a killed
// process leaves it): the log is not applied to this file, which starts afresh
// and says so; no entry of the other cache is handed out.
TEST_F(DiskCacheStoreTest, LogOfAnotherCacheStartsAfresh) {
  {
    DiskCacheStore store(path, 0);
    for (int i = 0; i < 150; ++i) ASSERT_TRUE(store.put("http://h/" + std::to_string(i), entry("mine", 1)));
  }
  const std::string other = dir + "/other.db";
  {
    DiskCacheStore store(other, 0);
    // The URLs end in 0 and 5, which the first cache holds too. If the foreign log were applied,
    // "theirs" could come back for a URL that is expected to give "mine".
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(store.put("http://h/" + std::to_string(i * 5), entry("theirs", 1)));
    ASSERT_TRUE(test::copyDatabaseFiles(other, other + ".crash"));
  }
  // Only the log is moved; the main file remains that of the first cache, so the two do not belong
  // together.
  ASSERT_EQ(std::rename((other + ".crash-wal").c_str(), (path + "-wal").c_str()), 0);
  test::LogCapture cap(true);
  {
    DiskCacheStore store(path, 0);
    for (int i = 0; i < 150; ++i) {
      auto got = store.get("http://h/" + std::to_string(i));
      EXPECT_TRUE(!got || got->etag == "\"e-mine\"") << i;
    }
    EXPECT_TRUE(store.put("http://h/new", entry("new", 1)));
  }
  EXPECT_TRUE(cap.containsTag("DiskCacheStore", "starting an empty one"));
  DiskCacheStore again(path, 0);
  EXPECT_NE(again.get("http://h/new"), nullptr);
  EXPECT_EQ(query("PRAGMA integrity_check"), "ok");
}

// A file that cannot be read because another connection holds it is kept with
// its entries; once the lock is gone the store works on it.
TEST_F(DiskCacheStoreTest, LockedFileIsKept) {
  {
    DiskCacheStore store(path, 0);
    for (int i = 0; i < 20; ++i) EXPECT_TRUE(store.put("http://h/" + std::to_string(i), entry("v", 1)));
  }
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  // The DELETE matches no row and is there for its locking alone. In exclusive locking mode the
  // connection keeps its locks even after a commit.
  ASSERT_EQ(sqlite3_exec(other, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; DELETE FROM cache WHERE 0;", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  {
    DiskCacheStore store(path, 0);
    // While the lock is held, a read is a miss and a write reports failure; neither may lead to
    // the file being replaced.
    EXPECT_EQ(store.get("http://h/3"), nullptr);
    EXPECT_FALSE(store.put("http://h/new", entry("n", 1)));
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    // Closing is what gives up the lock, since the COMMIT alone does not in this mode. The same
    // store object must then work without being created again.
    sqlite3_close(other);
    other = nullptr;
    EXPECT_NE(store.get("http://h/3"), nullptr);
    EXPECT_TRUE(store.put("http://h/new", entry("n", 1)));
  }
  if (other) sqlite3_close(other);
  DiskCacheStore again(path, 0);
  for (int i = 0; i < 20; ++i) EXPECT_NE(again.get("http://h/" + std::to_string(i)), nullptr) << i;
}

TEST_F(DiskCacheStoreTest, UnopenableStoreDoesNothing) {
  // The parent directories do not exist, so no file can be made. The calls that follow must be
  // harmless: reads miss and the size is 0.
  DiskCacheStore store(dir + "/missing/dir/cache.db", 0);
  EXPECT_FALSE(store.isOpen());
  store.put("u", entry("x", 1));
  EXPECT_EQ(store.get("u"), nullptr);
  store.remove("u");
  store.clear();
  EXPECT_EQ(store.getSize(), 0);
}

// A directory holding files where the file should be is left as it is: the
// store runs without its file and says so once.
TEST_F(DiskCacheStoreTest, DirectoryWithFilesIsKept) {
  ASSERT_TRUE(makeDirectory(path.c_str()));
  std::ofstream(path + "/other") << "kept";
  test::LogCapture cap(true);
  DiskCacheStore store(path, 0);
  EXPECT_FALSE(store.isOpen());
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(store.put("u", entry("x", 1)));
    EXPECT_EQ(store.get("u"), nullptr);
  }
  // Opening plus six calls on the unusable store add up to one message.
  EXPECT_EQ(cap.count(), 1u);
  EXPECT_TRUE(cap.containsTag("DiskCacheStore", "is a directory that is not empty; running without this cache"));
  EXPECT_TRUE(fileExists((path + "/other").c_str()));
}

TEST_F(DiskCacheStoreTest, TrimsEveryFifthPutOverTheLimit) {
  DiskCacheStore store(path, 0);
  for (int i = 0; i < 25; ++i) store.put("http://h/" + std::to_string(i), entry(std::string(200, 'x'), 100 + i));
  EXPECT_EQ(query("SELECT count(*) FROM cache"), "25");  // no limit: nothing trimmed

  // One byte is less than the size of a database file with content, so each trim check finds the
  // cache over its limit. The 25 puts before are a multiple of five, so the next check falls on
  // the fifth put from here.
  store.setSizeLimit(1);
  for (int i = 0; i < 4; ++i) store.put("http://h/new" + std::to_string(i), entry("n", 10000 + i));
  EXPECT_EQ(query("SELECT count(*) FROM cache"), "29");
  // The fifth put trims the 20 rows that expire first, then inserts its own row
  // (which expires first of all, so it survives this trim).
  store.put("http://h/new4", entry("n", 1));
  // 29 rows less the 20 trimmed leave 9, and the new row makes 10.
  EXPECT_EQ(query("SELECT count(*) FROM cache"), "10");
  // The old rows expire at 100 to 124. Trimming takes 100 to 119, so 120 is the earliest one left.
  EXPECT_EQ(query("SELECT min(expireDate) FROM cache WHERE url LIKE 'http://h/_%' AND url NOT LIKE '%new%'"), "120");
  EXPECT_NE(store.get("http://h/new4"), nullptr);

  // A large limit trims nothing.
  store.setSizeLimit(int64_t(1) << 40);
  // Five puts are enough to reach a trim check again; with nothing removed, 10 + 5 rows remain.
  for (int i = 0; i < 5; ++i) store.put("http://h/more" + std::to_string(i), entry("m", 1));
  EXPECT_EQ(query("SELECT count(*) FROM cache"), "15");
}

}  // namespace
}  // namespace qel::http
