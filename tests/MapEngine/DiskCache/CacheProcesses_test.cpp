// Two processes writing into one cache folder and a third opening it
// meanwhile, with the file sound, damaged before they start, or damaged while
// they write: every write that a process saw acknowledged is in the file
// afterwards.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "MapEngine/DiskCache/TileDiskCache.h"
#include "base/FileSystem.h"
#include "base/FileUtil.h"
#include "base/httpclient/DiskCacheStore.h"
#include "support/DamagedDatabase.h"

using namespace qel;

namespace {

constexpr const char* kChildEnv = "QEL_CACHE_WRITER_CHILD";
constexpr int kWrites = 300;

// One cache of either kind, keyed by a number.
class NumberedCache {
 public:
  NumberedCache(bool tiles, const std::string& path) {
    if (tiles) {
      tiles_ = std::make_unique<TileDiskCache>(1);
      tiles_->setPath(path);
    } else {
      http_ = std::make_unique<http::DiskCacheStore>(path, 0);
    }
  }
  bool put(int key, size_t size = 2000) {
    const std::vector<uint8_t> bytes = body(key, size);
    if (tiles_) return tiles_->insertTile(tile(key), bytes.data(), bytes.size(), 1);
    http::CacheStore::Entry entry;
    entry.data = bytes;
    return http_->put(url(key), entry);
  }
  // Read with a plain connection, which leaves a damaged file as it is.
  static bool stored(bool tiles, const std::string& path, int key) {
    sqlite3* db = nullptr;
    sqlite3_stmt* st = nullptr;
    bool found = false;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, tiles ? "SELECT data FROM map WHERE tileid=?" : "SELECT data FROM cache WHERE url=?", -1,
                           &st, nullptr) == SQLITE_OK) {
      const std::string u = url(key);
      if (tiles) {
        sqlite3_bind_int64(st, 1, tileDiskKey(tile(key)));
      } else {
        sqlite3_bind_text(st, 1, u.c_str(), -1, SQLITE_TRANSIENT);
      }
      if (sqlite3_step(st) == SQLITE_ROW) {
        const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(st, 0));
        found = data && std::vector<uint8_t>(data, data + sqlite3_column_bytes(st, 0)) == body(key);
      }
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return found;
  }
  bool has(int key) {
    std::vector<uint8_t> out;
    if (tiles_) return tiles_->readTile(tile(key), &out, nullptr, false) == TileDiskCache::kFresh && out == body(key);
    auto entry = http_->get(url(key));
    return entry && entry->data == body(key);
  }

 private:
  static TileID tile(int key) { return TileID(16, uint32_t(key), 7); }
  static std::string url(int key) { return "http://h/" + std::to_string(key); }
  static std::vector<uint8_t> body(int key, size_t size = 2000) {
    return std::vector<uint8_t>(size, uint8_t(key * 31));
  }

  std::unique_ptr<TileDiskCache> tiles_;
  std::unique_ptr<http::DiskCacheStore> http_;
};

std::string makeTempDir() {
  char tmpl[] = "/tmp/cache_processes_XXXXXX";
  const char* d = mkdtemp(tmpl);
  return d ? d : "";
}

void waitForFile(const std::string& path) {
  while (!fileExists(path.c_str())) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Starts this test program as a writer of keys first .. first + kWrites - 1:
// it opens the cache, writes the first half once `go` exists, makes
// `acked`.half, and writes the rest once `go`2 exists.
pid_t startWriter(bool tiles, const std::string& path, int first, const std::string& acked, const std::string& go) {
  const std::string role = std::string(kChildEnv) + "=" + (tiles ? "tiles" : "http") + "|" + path + "|" +
                           std::to_string(first) + "|" + acked + "|" + go;
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.push_back(role);
  const pid_t pid = fork();
  if (pid != 0) return pid;
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  char filter[] = "--gtest_filter=CacheWriterChild.Writes";
  char self[] = "/proc/self/exe";
  char* argv[] = {self, filter, nullptr};
  execve(self, argv, envp.data());
  _exit(127);
}

std::vector<int> readKeys(const std::string& path) {
  std::vector<int> keys;
  std::ifstream in(path);
  for (int k; in >> k;) keys.push_back(k);
  return keys;
}

}  // namespace

// The writer's side: runs only as a child of the test below.
TEST(CacheWriterChild, Writes) {
  const char* role = std::getenv(kChildEnv);
  if (!role) GTEST_SKIP() << "runs as a writer process of CacheProcesses";
  std::vector<std::string> parts;
  std::string part;
  for (const char* c = role;; ++c) {
    if (*c == '|' || *c == '\0') {
      parts.push_back(part);
      part.clear();
      if (*c == '\0') break;
    } else {
      part += *c;
    }
  }
  ASSERT_EQ(parts.size(), 5u);
  const int first = std::atoi(parts[2].c_str());
  NumberedCache cache(parts[0] == "tiles", parts[1]);
  cache.has(0);  // opens the file, as the other writer does at the same time
  waitForFile(parts[4]);
  std::ofstream acked(parts[3]);
  for (int i = 0; i < kWrites; ++i) {
    if (i == kWrites / 2) {
      std::ofstream(parts[3] + ".half") << "half";
      waitForFile(parts[4] + "2");
    }
    if (cache.put(first + i)) acked << first + i << std::endl;
  }
}

TEST(CacheProcesses, NoAcknowledgedWriteIsLost) {
  enum Damage { kSound, kBeforeTheStart, kWhileTheyWrite };
  for (bool tiles : {true, false}) {
    for (Damage damage : {kSound, kBeforeTheStart, kWhileTheyWrite}) {
      const std::string name = std::string(tiles ? "tiles" : "http") + ", damage case " + std::to_string(damage);
      const char* table = tiles ? "map" : "cache";
      const std::string dir = makeTempDir();
      ASSERT_FALSE(dir.empty());
      const std::string path = dir + "/cache.db";
      {
        // 20 MB of rows: a check that takes a while, so the openers' checks overlap.
        NumberedCache old(tiles, path);
        for (int i = 0; i < 1000; ++i) ASSERT_TRUE(old.put(100000 + i, 20000)) << name;
      }
      if (damage == kBeforeTheStart) {
        ASSERT_TRUE(test::damageDatabase(path, test::Damage::kMiddlePageOverwritten, table)) << name;
      }
      const std::string go = dir + "/go";
      std::vector<pid_t> writers;
      for (int w = 0; w < 2; ++w)
        writers.push_back(startWriter(tiles, path, w * 10000, dir + "/acked" + std::to_string(w), go));
      std::ofstream(go) << "go";
      if (damage == kWhileTheyWrite) {
        for (int w = 0; w < 2; ++w) waitForFile(dir + "/acked" + std::to_string(w) + ".half");
        // Only the old rows' continuation pages: the writers' short rows stay readable.
        ASSERT_TRUE(test::damageDatabase(path, test::Damage::kOverflowPagesOverwritten, table)) << name;
      }
      {
        // A third process's cache opens the folder while the two write.
        NumberedCache third(tiles, path);
        third.has(0);
      }
      std::ofstream(go + "2") << "go";
      for (pid_t pid : writers) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid) << name;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << name;
      }
      for (int w = 0; w < 2; ++w) {
        const std::vector<int> acked = readKeys(dir + "/acked" + std::to_string(w));
        // Two writers alone in a sound folder wait for each other rather than give up.
        if (damage == kSound) {
          EXPECT_EQ(acked.size(), size_t(kWrites)) << name << " writer " << w;
        }
        size_t lost = 0;
        for (int key : acked) lost += !NumberedCache::stored(tiles, path, key);
        EXPECT_EQ(lost, 0u) << name << " writer " << w << " of " << acked.size();
      }
      FileUtil::removeDirectoryTree(dir.c_str(), false);
    }
  }
}
