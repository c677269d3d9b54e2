// One layer's tile cache database: SQLite table `map` keyed by the tile's disk key.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "MapEngine/Tile/TileID.h"
#include "base/SqlCacheFile.h"
#include "base/SqlDatabase.h"

namespace qel {

// One tile of a bulk write; without data the row is only touched.
struct TileBulkRecord {
  TileID tile;
  const uint8_t* data = nullptr;
  size_t size = 0;
  int64_t lastModified = 0;
};

class TileDiskCache {
 public:
  // readTile results.
  static constexpr int kFresh = 0;
  static constexpr int kAbsent = 2;
  static constexpr int kStale = 3;

  explicit TileDiskCache(int32_t layerId);
  ~TileDiskCache();
  TileDiskCache(const TileDiskCache&) = delete;
  TileDiskCache& operator=(const TileDiskCache&) = delete;

  void setPath(const std::string& path);
  const std::string& path() const { return path_; }
  void setUpdateStamp(int64_t stamp);
  int64_t updateStamp() const;

  // With true, the file is opened and checked on a thread of its own, started
  // by the first use: until it is ready every read misses and every write
  // fails at once, so that no caller waits for a whole-file read.
  void setOpenInBackground(bool background);
  // Opens the file now; in the background mode, waits for the check (other
  // users do not wait meanwhile). False while a file that could not be read
  // waits for its next check.
  bool ensureOpen();
  // 0 fresh, 3 stale (written under an older update stamp), 2 absent or unreadable.
  // With touch, a fresh row's access is noted and written later by flushAccessTimes,
  // so that a hit costs no write of its own.
  int readTile(const TileID& tile, std::vector<uint8_t>* bytes, int64_t* lastModified, bool touch);
  // Writes the noted access times in one transaction. Eviction, a new update stamp
  // and close write them first, so the eviction order is that of the accesses.
  bool flushAccessTimes();
  bool hasPendingAccessTimes() const;
  bool insertTile(const TileID& tile, const uint8_t* bytes, size_t size, int64_t lastModified);
  bool updateTile(const TileID& tile, const uint8_t* bytes, size_t size, int64_t lastModified);
  bool touchTile(const TileID& tile);
  bool insertBulk(const std::vector<TileBulkRecord>& records);
  bool removeTile(const TileID& tile);
  // Deletes the n least recently accessed rows; the number deleted.
  int64_t evictOldest(int64_t n);
  bool clear();
  // Only when open; does not open.
  bool checkpoint();
  uint64_t getSize();
  void close();

 private:
  enum Slot { kRead, kInsert, kUpdate, kTouch, kBulk, kEvict, kSlotCount };

  // Open, or (in the background mode) false while the check runs.
  bool ensureOpenLocked();
  // The background check: opens the file at path and hands it over unless a
  // close or a new path came in the meantime.
  void checkInBackground(std::string path, uint64_t generation, std::shared_ptr<SqlCheckCancel> cancel);
  // Applies the connection's settings once the file is ready; false otherwise.
  bool finishOpenLocked(SqlCacheFile::Result result);
  void closeLocked();
  SqlDatabase::StatementHandle& statementLocked(Slot slot);
  bool touchLocked(const TileID& tile, int64_t now);
  bool touchKeyLocked(int64_t key, int64_t now, int64_t stamp);
  bool flushAccessTimesLocked();
  bool writeRowLocked(Slot slot, const TileID& tile, const uint8_t* bytes, size_t size, int64_t lastModified);
  // Commits; false (logged) when the writes were not stored.
  bool commitLocked(SqlDatabase::Transaction& tx);
  // After a failed statement: remembers whether SQLite found the file damaged.
  void noteFailureLocked();
  // A damaged file is closed, removed with its companions and started empty;
  // true when that happened and the new file is open.
  bool rebuildIfDamagedLocked();
  // After an insert failed: a conflict on a key the table does not hold means
  // the file is damaged.
  void noteInsertConflictLocked(int64_t key);
  bool insertBulkLocked(const std::vector<TileBulkRecord>& records);

  const int32_t layerId_;
  int64_t updateStamp_ = 0;
  mutable std::mutex mutex_;
  SqlCacheFile file_;
  std::unique_ptr<SqlDatabase> db_;
  SqlDatabase::StatementHandle statements_[kSlotCount];
  std::string path_;
  bool open_ = false;
  bool damaged_ = false;
  bool unusable_ = false;  // the path holds a directory with files
  bool openInBackground_ = false;
  // Set by the check's thread once it has stopped using this cache. The thread is
  // detached, so a cache a host never closes leaves no thread to join at its exit.
  struct CheckerEnd {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
  };
  std::shared_ptr<CheckerEnd> checkerEnd_;
  bool checking_ = false;
  std::condition_variable checked_;
  std::shared_ptr<SqlCheckCancel> cancel_;  // of the check that runs
  uint64_t generation_ = 0;                 // a check of an older one is not used
  // After the file could not be read, the background mode looks again only from then on.
  std::chrono::steady_clock::time_point nextCheck_{};
  static constexpr std::chrono::seconds kCheckRetry{5};
  struct NotedAccess {
    int64_t when;   // seconds since the epoch
    int64_t stamp;  // update stamp at the read
  };
  std::unordered_map<int64_t, NotedAccess> notedAccess_;  // by disk key
  // Bytes of the rows noted since the last write; past the limit they are written at once.
  static constexpr size_t kNotedBytesLimit = 1 << 20;
  size_t notedBytes_ = 0;
};

}  // namespace qel
