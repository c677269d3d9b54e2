/*
 * Keeps the tiles of one layer in a SQLite table, one row per tile key. Calls that need the file
 * open it lazily, either in place or on a detached checking thread; while that thread runs, tile
 * reads report a miss and writes fail instead of waiting. Statements are prepared on first use and
 * live as long as the connection. Reads only note access times in memory, to be written in
 * batches. A step that meets damage just sets a flag, and the call acts on it before returning by
 * replacing the file. Methods ending in Locked expect the mutex to be held.
 */
#include "MapEngine/DiskCache/TileDiskCache.h"

#include <sqlite3.h>

#include <chrono>
#include <climits>
#include <cstdio>

#include "base/FileSystem.h"
#include "base/Log.h"

namespace qel {
namespace {

constexpr const char* kTag = "TileDiskCache";
constexpr int kSchemaVersion = 3;

// Indexed by Slot, so the order here must follow that enum. The parameter order matters too: the
// update takes the tile id last, the inserts take it first.
const char* const kSql[] = {
    "SELECT lastmodifiedtime, data, updatetime FROM map WHERE tileid=?",
    "INSERT INTO map (tileid, lastmodifiedtime, data, accessedtime, updatetime) VALUES(?, ?, ?, ?, ?)",
    "UPDATE map SET lastmodifiedtime=?, data=?, accessedtime=?, updatetime=? WHERE tileid = ?",
    "UPDATE map SET accessedtime=?, updatetime=? WHERE tileid=?",
    "INSERT OR REPLACE INTO map (tileid, lastmodifiedtime, data, accessedtime, updatetime) VALUES(?, ?, ?, ?, ?)",
    "DELETE FROM map WHERE tileid IN (SELECT tileid FROM map ORDER BY accessedtime ASC LIMIT ?)",
};

// Wall-clock time, because access times are stored and compared across runs; the retry delay of
// the check uses the steady clock instead.
int64_t nowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void execFormatted(SqlDatabase* db, const char* format, int value) {
  char sql[64];
  std::snprintf(sql, sizeof sql, format, value);
  SqlDatabase::exec(db, sql);
}

const char* const kSchemaSql[] = {
    "CREATE TABLE IF NOT EXISTS map (tileid INTEGER NOT NULL, lastmodifiedtime INTEGER, data BLOB, accessedtime "
    "INTEGER, updatetime INTEGER, CONSTRAINT tile_id_index PRIMARY KEY (tileid));",
    nullptr,
};

// The read statement (kSql[0]) prepares on a file that holds the table.
const SqlCacheFormat kFormat{kTag, kSchemaVersion, kSql[0], kSchemaSql};

// SQLite takes the blob length as an int; a larger size would change its value in the cast.
bool bindable(size_t size) { return size <= size_t(INT_MAX); }

bool isDamageCode(int rc) { return isSqliteDamageCode(rc); }

// A statement of our own fixed SQL that does not prepare on a file of the
// current version: its table or a column is missing, or the schema is damaged.
bool isUnusableSchemaCode(int rc) { return isDamageCode(rc) || (rc & 0xff) == SQLITE_ERROR; }

}  // namespace

TileDiskCache::TileDiskCache(int32_t layerId)
    : layerId_(layerId), file_(kFormat, ", layer:" + std::to_string(layerId)) {}

TileDiskCache::~TileDiskCache() { close(); }

void TileDiskCache::setPath(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Only a different path gives an unusable file a new chance. The new generation makes a running
  // check drop its result, and the reset time lets the next check start without the retry delay. A
  // connection that is already open stays in use until it is closed.
  if (path != path_) {
    unusable_ = false;
    ++generation_;
    if (cancel_) cancel_->cancel();
    nextCheck_ = {};
  }
  path_ = path;
}

void TileDiskCache::setOpenInBackground(bool background) {
  std::lock_guard<std::mutex> lock(mutex_);
  openInBackground_ = background;
}

void TileDiskCache::setUpdateStamp(int64_t stamp) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Noted reads carry the stamp they were made under and are written out before the stamp moves
  // on. Raising it from 10 to 20 makes a row stamped 10 stale, since 10 < 20.
  if (stamp != updateStamp_ && open_) flushAccessTimesLocked();
  updateStamp_ = stamp;
}

int64_t TileDiskCache::updateStamp() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return updateStamp_;
}

bool TileDiskCache::ensureOpen() {
  std::unique_lock<std::mutex> lock(mutex_);
  const bool open = ensureOpenLocked();
  // The wait releases the mutex, which the checking thread needs to deliver its result. When no
  // check is running it returns at once.
  checked_.wait(lock, [this] { return !checking_; });
  return open || open_;
}

bool TileDiskCache::ensureOpenLocked() {
  if (open_) return true;
  if (path_.empty() || unusable_) return false;
  // In place, the caller holds the mutex for the whole open, so other calls on this cache wait for
  // it.
  if (!openInBackground_) return finishOpenLocked(file_.open(path_, db_));
  if (checking_ || std::chrono::steady_clock::now() < nextCheck_) return false;
  checking_ = true;
  cancel_ = std::make_shared<SqlCheckCancel>();
  auto end = std::make_shared<CheckerEnd>();
  checkerEnd_ = end;
  // The thread works on copies of the path and the generation, as both may change while it runs
  // unlocked. It uses this object through a plain pointer, so the object must outlive it: close()
  // waits for the end flag, which is set after the last use of the object and lives in shared
  // memory of its own.
  std::thread([this, path = path_, generation = generation_, cancel = cancel_, end] {
    checkInBackground(path, generation, cancel);
    std::lock_guard<std::mutex> endLock(end->mutex);
    end->done = true;
    end->ended.notify_all();
  }).detach();
  return false;
}

void TileDiskCache::checkInBackground(std::string path, uint64_t generation, std::shared_ptr<SqlCheckCancel> cancel) {
  // Only this thread uses file_ while the check runs: nothing replaces a file that is not open.
  std::unique_ptr<SqlDatabase> db;
  const SqlCacheFile::Result result = file_.open(path, db, cancel.get());
  std::lock_guard<std::mutex> lock(mutex_);
  checking_ = false;
  cancel_.reset();
  // A check started under generation 4 finds 5 here if the path changed or close() ran meanwhile;
  // its connection is then closed and not adopted.
  if (generation == generation_) {
    db_ = std::move(db);
    if (!finishOpenLocked(result)) nextCheck_ = std::chrono::steady_clock::now() + kCheckRetry;
  } else if (db) {
    SqlDatabase::close(db);
  }
  checked_.notify_all();
}

// The common end of an open in place, a background check and a replacement. An unusable file is
// remembered until the path changes; after other failures a later call may try again.
bool TileDiskCache::finishOpenLocked(SqlCacheFile::Result result) {
  if (result == SqlCacheFile::kUnusable) unusable_ = true;
  if (result != SqlCacheFile::kReady) {
    closeLocked();
    return false;
  }
  SqlDatabase* db = db_.get();
  // These settings belong to the connection, so they are made again on each open. With a
  // write-ahead log, NORMAL may lose the last commits in a power cut but keeps the file
  // consistent, which is enough for a cache.
  SqlDatabase::exec(db, "PRAGMA synchronous=NORMAL");
  execFormatted(db, "PRAGMA journal_size_limit=%d", 524288);
  execFormatted(db, "PRAGMA wal_autocheckpoint=%d", 100);
  open_ = true;
  return true;
}

// Works in three steps: stop the check, wait for its thread, then write the noted times and close.
// A later call that needs the file opens it again.
void TileDiskCache::close() {
  std::shared_ptr<CheckerEnd> end;
  {
    // A check that runs is ended and its file not used.
    std::lock_guard<std::mutex> lock(mutex_);
    ++generation_;
    if (cancel_) cancel_->cancel();
    end = std::move(checkerEnd_);
  }
  // The mutex must be free here: the checking thread takes it to finish, so waiting with it held
  // would deadlock.
  if (end) {
    std::unique_lock<std::mutex> endLock(end->mutex);
    end->ended.wait(endLock, [&] { return end->done; });
  }
  std::lock_guard<std::mutex> lock(mutex_);
  nextCheck_ = {};
  if (open_) flushAccessTimesLocked();
  notedAccess_.clear();
  notedBytes_ = 0;
  closeLocked();
}

void TileDiskCache::closeLocked() {
  // Statements first: a connection with live statements does not close.
  for (auto& h : statements_) SqlDatabase::finalize(h);
  if (db_) SqlDatabase::close(db_);
  db_.reset();
  open_ = false;
}

// A handle whose prepare failed stays without a statement, so the next use tries again. Damage is
// only flagged here, because the caller may be inside a transaction on this connection.
SqlDatabase::StatementHandle& TileDiskCache::statementLocked(Slot slot) {
  if (!statements_[slot] || !statements_[slot]->stmt) {
    const int rc = SqlDatabase::prepare(statements_[slot], db_.get(), kSql[slot]);
    if (isUnusableSchemaCode(rc)) damaged_ = true;
  }
  return statements_[slot];
}

bool TileDiskCache::commitLocked(SqlDatabase::Transaction& tx) {
  if (tx.commit()) return true;
  logError(kTag, "failed to commit, layer:%d, error=%d", int(layerId_), tx.result());
  if (isDamageCode(tx.result())) damaged_ = true;
  return false;
}

// Reads the last error of the connection, so it must run right after the failing step, before
// another call on the connection overwrites the code.
void TileDiskCache::noteFailureLocked() {
  if (db_ && db_->connection() && isDamageCode(sqlite3_errcode(db_->connection()))) damaged_ = true;
}

// True means damage was flagged, not that the replacement worked; callers learn that from open_ or
// from the next ensureOpenLocked(). The rows of the old file are lost.
bool TileDiskCache::rebuildIfDamagedLocked() {
  if (!damaged_) return false;
  damaged_ = false;
  // Damage the check at open could not see (the file changed under the cache,
  // or the damage left every page well-formed): without this every later read
  // finds nothing and every write fails for good.
  for (auto& h : statements_) SqlDatabase::finalize(h);
  open_ = false;
  return finishOpenLocked(file_.replace(path_, db_, "damaged"));
}

// Tells an ordinary duplicate from damage by reading the key back. If key 42 conflicts and its row
// is found, the insert simply fails and the file stays; if no row comes back, the file is marked
// for replacement.
void TileDiskCache::noteInsertConflictLocked(int64_t key) {
  // A key that is not in the table cannot conflict: the table's index is damaged.
  if (!db_ || (sqlite3_errcode(db_->connection()) & 0xff) != SQLITE_CONSTRAINT) return;
  SqlDatabase::Statement st(statementLocked(kRead));
  st.reset();
  st.bindInt64(1, key);
  if (st.step() != SqlDatabase::kStepRow) damaged_ = true;
  st.reset();
}

// A stale tile still delivers its bytes and time, leaving the caller to decide on their use. When
// nothing is found both outputs keep their old values.
int TileDiskCache::readTile(const TileID& tile, std::vector<uint8_t>* bytes, int64_t* lastModified, bool touch) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!ensureOpenLocked()) return kAbsent;
  int state = kAbsent;
  {
    SqlDatabase::Statement st(statementLocked(kRead));
    st.reset();
    st.bindInt64(1, tileDiskKey(tile));
    const int r = st.step();
    if (r == SqlDatabase::kStepRow) {
      if (lastModified) *lastModified = st.columnInt64(0);
      if (bytes) st.columnBlob(1, *bytes);
      state = st.columnInt64(2) < updateStamp_ ? kStale : kFresh;
    } else if (r == SqlDatabase::kStepError) {
      noteFailureLocked();
    }
    st.reset();
  }
  // Only fresh tiles are noted: writing a note also sets updatetime, so noting a stale tile would
  // make it fresh although nobody confirmed its data.
  if (state == kFresh && touch) {
    notedAccess_[tileDiskKey(tile)] = NotedAccess{nowSeconds(), updateStamp_};
    // Writing an access time rebuilds the whole row: write while the rows read last
    // are still in SQLite's page cache rather than read them all back later.
    notedBytes_ += bytes ? bytes->size() : 0;
    if (notedBytes_ >= kNotedBytesLimit) flushAccessTimesLocked();
  }
  rebuildIfDamagedLocked();
  return state;
}

bool TileDiskCache::flushAccessTimes() {
  std::lock_guard<std::mutex> lock(mutex_);
  return flushAccessTimesLocked();
}

bool TileDiskCache::hasPendingAccessTimes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return !notedAccess_.empty();
}

bool TileDiskCache::flushAccessTimesLocked() {
  if (notedAccess_.empty()) return true;
  // Checked before the swap, so the notes survive while the file cannot be opened yet.
  if (!ensureOpenLocked()) return false;
  std::unordered_map<int64_t, NotedAccess> noted;
  // The notes leave the map here; those not written because of a failure are not tried again.
  noted.swap(notedAccess_);
  notedBytes_ = 0;
  bool ok = true;
  {
    SqlDatabase::Transaction tx(db_.get());
    for (const auto& n : noted) {
      if (!touchKeyLocked(n.first, n.second.when, n.second.stamp)) {
        logError(kTag, "failed to update accessed time, layer:%d, tileID:%lld", int(layerId_), (long long)n.first);
        ok = false;
        break;
      }
    }
    // The commit stands first so that it runs even when a touch failed; the other order would skip
    // it.
    ok = commitLocked(tx) && ok;
  }
  rebuildIfDamagedLocked();
  return ok;
}

bool TileDiskCache::touchLocked(const TileID& tile, int64_t now) {
  // A pending note is older than this write. Left in place, a note from second 100 would later
  // overwrite the 160 written now and make the tile look older to eviction.
  notedAccess_.erase(tileDiskKey(tile));
  return touchKeyLocked(tileDiskKey(tile), now, updateStamp_);
}

bool TileDiskCache::touchKeyLocked(int64_t key, int64_t now, int64_t stamp) {
  SqlDatabase::Statement st(statementLocked(kTouch));
  st.reset();
  st.bindInt64(1, now);
  st.bindInt64(2, stamp);
  st.bindInt64(3, key);
  // An update that matches no row also ends with kStepDone, so true does not prove that the tile
  // is stored.
  const bool ok = st.step() == SqlDatabase::kStepDone;
  if (!ok) noteFailureLocked();
  st.reset();
  return ok;
}

bool TileDiskCache::writeRowLocked(Slot slot, const TileID& tile, const uint8_t* bytes, size_t size,
                                   int64_t lastModified) {
  if (!bindable(size)) return false;
  const int64_t now = nowSeconds();
  // The row gets the current time and stamp below, so an earlier note for it is out of date.
  notedAccess_.erase(tileDiskKey(tile));
  SqlDatabase::Statement st(statementLocked(slot));
  st.reset();
  if (slot == kUpdate) {
    st.bindInt64(1, lastModified);
    st.bindBlob(2, bytes, int(size));
    st.bindInt64(3, now);
    st.bindInt64(4, updateStamp_);
    st.bindInt64(5, tileDiskKey(tile));
  } else {
    st.bindInt64(1, tileDiskKey(tile));
    st.bindInt64(2, lastModified);
    st.bindBlob(3, bytes, int(size));
    st.bindInt64(4, now);
    st.bindInt64(5, updateStamp_);
  }
  const bool ok = st.step() == SqlDatabase::kStepDone;
  if (!ok) noteFailureLocked();
  st.reset();
  return ok;
}

// Fails for a tile that is already stored, and the existing row stays as it is.
bool TileDiskCache::insertTile(const TileID& tile, const uint8_t* bytes, size_t size, int64_t lastModified) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A write that finds the file damaged is made again on the new, empty file.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!ensureOpenLocked()) return false;
    bool ok;
    {
      SqlDatabase::Transaction tx(db_.get());
      ok = writeRowLocked(kInsert, tile, bytes, size, lastModified);
      if (!ok) {
        noteInsertConflictLocked(tileDiskKey(tile));
        logError(kTag, "failed to insert, layer:%d, tileID:%lld", int(layerId_), (long long)tileDiskKey(tile));
      }
      ok = commitLocked(tx) && ok;
    }
    // The block above has ended the transaction, so the connection may be replaced here. Without
    // damage the first result is final.
    if (!rebuildIfDamagedLocked()) return ok;
  }
  return false;
}

// Not repeated after a rebuild, unlike an insert: the new table is empty and has no row to update.
bool TileDiskCache::updateTile(const TileID& tile, const uint8_t* bytes, size_t size, int64_t lastModified) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!ensureOpenLocked()) return false;
  SqlDatabase::Transaction tx(db_.get());
  bool ok = writeRowLocked(kUpdate, tile, bytes, size, lastModified);
  if (!ok)
    logError(kTag, "failed to update tile, layer:%d, tileID:%lld", int(layerId_), (long long)tileDiskKey(tile));
  ok = commitLocked(tx) && ok;
  rebuildIfDamagedLocked();
  return ok;
}

// Makes a stale row fresh under the current stamp without rewriting its data, and writes at once
// instead of noting.
bool TileDiskCache::touchTile(const TileID& tile) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!ensureOpenLocked()) return false;
  SqlDatabase::Transaction tx(db_.get());
  bool ok = touchLocked(tile, nowSeconds());
  if (!ok)
    logError(kTag, "failed to update accessed time, layer:%d, tileID:%lld", int(layerId_),
             (long long)tileDiskKey(tile));
  ok = commitLocked(tx) && ok;
  rebuildIfDamagedLocked();
  return ok;
}

bool TileDiskCache::insertBulk(const std::vector<TileBulkRecord>& records) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A batch that finds the file damaged is written again on the new, empty file.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!ensureOpenLocked()) return false;
    if (records.empty()) return true;
    const bool ok = insertBulkLocked(records);
    if (!rebuildIfDamagedLocked()) return ok;
  }
  return false;
}

bool TileDiskCache::insertBulkLocked(const std::vector<TileBulkRecord>& records) {
  const int64_t now = nowSeconds();
  SqlDatabase::Transaction tx(db_.get());
  bool ok = true;
  for (const TileBulkRecord& r : records) {
    bool stepOk;
    // A record without data only touches its tile; one with data and size 0 goes through the
    // insert like any other.
    if (r.data) {
      if (!bindable(r.size)) {
        stepOk = false;
      } else {
        notedAccess_.erase(tileDiskKey(r.tile));
        SqlDatabase::Statement st(statementLocked(kBulk));
        st.reset();
        st.bindInt64(1, tileDiskKey(r.tile));
        st.bindInt64(2, r.lastModified);
        st.bindBlob(3, r.data, int(r.size));
        st.bindInt64(4, now);
        st.bindInt64(5, updateStamp_);
        stepOk = st.step() == SqlDatabase::kStepDone;
        if (!stepOk) {
          noteFailureLocked();
          // REPLACE settles key conflicts itself: a constraint failure is a damaged index.
          if ((sqlite3_errcode(db_->connection()) & 0xff) == SQLITE_CONSTRAINT) damaged_ = true;
        }
        st.reset();
      }
    } else {
      stepOk = touchLocked(r.tile, now);
    }
    if (!stepOk) {
      logError(kTag, "failed to insert bulk, layer:%d, tileID:%lld", int(layerId_), (long long)tileDiskKey(r.tile));
      ok = false;
      // If the third of five records fails, the first two are committed and the last two are not
      // tried.
      break;
    }
  }
  // The rows before a failing one are kept; the result says whether all were stored.
  return commitLocked(tx) && ok;
}

bool TileDiskCache::removeTile(const TileID& tile) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Dropped before the open, so the note goes even when the file is not available.
  notedAccess_.erase(tileDiskKey(tile));
  if (!ensureOpenLocked()) return false;
  SqlDatabase::StatementHandle h;
  SqlDatabase::prepare(h, db_.get(), "DELETE FROM map WHERE tileid = ?");
  SqlDatabase::Transaction tx(db_.get());
  bool ok;
  {
    SqlDatabase::Statement st(h);
    st.bindInt64(1, tileDiskKey(tile));
    ok = st.step() == SqlDatabase::kStepDone;
    if (!ok) noteFailureLocked();
  }
  if (!ok) logError(kTag, "failed to remove, layer(%d), tile(%lld)", int(layerId_), (long long)tileDiskKey(tile));
  ok = commitLocked(tx) && ok;
  // This handle is not among statements_, so closing would not finalize it; it has to go before a
  // rebuild touches the connection.
  SqlDatabase::finalize(h);
  rebuildIfDamagedLocked();
  return ok;
}

// A negative n removes every row, as SQLite reads a negative LIMIT as no limit.
int64_t TileDiskCache::evictOldest(int64_t n) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!ensureOpenLocked()) return 0;
  // Recent reads may exist only as notes; unless they are written first, the tiles just used could
  // count as the oldest.
  flushAccessTimesLocked();
  int64_t removed = 0;
  {
    SqlDatabase::Transaction tx(db_.get());
    SqlDatabase::Statement st(statementLocked(kEvict));
    st.reset();
    st.bindInt64(1, n);
    if (st.step() == SqlDatabase::kStepDone) {
      removed = st.changes();
    } else {
      noteFailureLocked();
      logError(kTag, "failed to remove old, layer:%d", int(layerId_));
    }
    st.reset();
    if (!commitLocked(tx)) removed = 0;
  }
  if (damaged_) {
    rebuildIfDamagedLocked();
    return removed;
  }
  // Runs after the commit, since a checkpoint cannot run inside a transaction. TRUNCATE also cuts
  // the log file to zero bytes, which getSize() counts.
  SqlDatabase::exec(db_.get(), "PRAGMA wal_checkpoint(TRUNCATE)");
  return removed;
}

bool TileDiskCache::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  notedAccess_.clear();
  notedBytes_ = 0;
  if (!ensureOpenLocked()) return false;
  SqlDatabase::StatementHandle h;
  SqlDatabase::prepare(h, db_.get(), "DELETE FROM map");
  bool ok;
  {
    SqlDatabase::Transaction tx(db_.get());
    SqlDatabase::Statement st(h);
    ok = st.step() == SqlDatabase::kStepDone;
    if (!ok) noteFailureLocked();
    ok = commitLocked(tx) && ok;
  }
  SqlDatabase::finalize(h);
  if (damaged_) {
    // Emptying a damaged cache is what the rebuild does anyway.
    rebuildIfDamagedLocked();
    // The rebuild has taken the place of the delete, so success now means that the new file is
    // open.
    return open_;
  }
  SqlDatabase::exec(db_.get(), "PRAGMA wal_checkpoint(TRUNCATE)");
  return ok;
}

// Never opens the file. PASSIVE copies what it can without waiting for readers or writers, so true
// does not mean the whole log was moved.
bool TileDiskCache::checkpoint() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!open_) return false;
  SqlDatabase::exec(db_.get(), "PRAGMA wal_checkpoint(PASSIVE)");
  return true;
}

uint64_t TileDiskCache::getSize() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!ensureOpenLocked()) return 0;
  int64_t pageSize = 0, pageCount = 0;
  int rc;
  if (!queryFirstInt(db_.get(), "PRAGMA page_size", pageSize, rc)) pageSize = 0;
  if (!queryFirstInt(db_.get(), "PRAGMA page_count", pageCount, rc)) pageCount = 0;
  if (isDamageCode(rc)) {
    damaged_ = true;
    rebuildIfDamagedLocked();
    return 0;
  }
  // 250 pages of 4096 bytes give 1,024,000, plus the log file. page_count includes free pages, so
  // removed rows may still count.
  const uint64_t pages = pageSize > 0 && pageCount > 0 ? uint64_t(pageSize) * uint64_t(pageCount) : 0;
  return pages + getFileSize((path_ + "-wal").c_str());
}

}  // namespace qel
