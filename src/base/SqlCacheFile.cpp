#include "base/SqlCacheFile.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <random>

#include "base/FileSystem.h"
#include "base/Log.h"

namespace qel {
namespace {

// After a pragma gave no value: "damaged" when its code says so; otherwise
// null, with rc a failure.
const char* unread(int& rc) {
  if (isSqliteDamageCode(rc)) {
    rc = SQLITE_OK;
    return "damaged";
  }
  if (rc == SQLITE_OK) rc = SQLITE_ERROR;
  return nullptr;
}

// How long a statement waits for another connection's write (a second process
// writing into the same folder) before it fails busy.
constexpr int kBusyTimeoutMs = 250;

// Empties the file of db in place, with its companions removed, while db holds
// it alone: an exclusive lock on the file, which no other connection lets go
// of while it has the file open in WAL mode. False, with the file as it was,
// when another connection holds it. Afterwards db may only be closed, without
// a checkpoint.
bool emptyWhileSole(SqlDatabase* db, const std::string& path) {
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(db->connection(), "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file ||
      !file->pMethods)
    return false;
  const sqlite3_io_methods* io = file->pMethods;
  if (io->xLock(file, SQLITE_LOCK_SHARED) != SQLITE_OK) return false;
  bool sole = false;
  // A short transaction of another connection ends in a moment; an open connection does not.
  for (int attempt = 0; attempt < 5 && !sole; ++attempt) {
    sole = io->xLock(file, SQLITE_LOCK_EXCLUSIVE) == SQLITE_OK;
    if (!sole) {
      // Give up the pending lock, which keeps new readers out, before waiting.
      io->xUnlock(file, SQLITE_LOCK_SHARED);
      sqlite3_sleep(20);
    }
  }
  if (!sole) return false;
  // No connection holds the companions now, and none opens them before the lock goes.
  for (const char* suffix : {"-wal", "-shm", "-journal"}) removeFile((path + suffix).c_str());
  const bool emptied = io->xTruncate(file, 0) == SQLITE_OK && io->xSync(file, SQLITE_SYNC_NORMAL) == SQLITE_OK;
  // The closing connection must not fold its old log into the emptied file.
  sqlite3_db_config(db->connection(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  return emptied;
}

// The file's id as the file itself holds it, bypassing the write-ahead log;
// 0 when it has none or cannot be read.
int64_t idInTheFile(SqlDatabase* db) {
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(db->connection(), "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file ||
      !file->pMethods)
    return 0;
  // The application id field of the header, big-endian.
  unsigned char bytes[4] = {};
  if (file->pMethods->xRead(file, bytes, 4, 68) != SQLITE_OK) return 0;
  return int32_t(uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3]);
}

// Gives the file a random id when it has none, in a transaction of its own
// unless one runs. The id reaches the file itself with the next checkpoint.
int adoptId(SqlDatabase* db) {
  int64_t id = 0;
  int rc = SQLITE_OK;
  if (!queryFirstInt(db, "PRAGMA application_id", id, rc)) return rc == SQLITE_OK ? SQLITE_ERROR : rc;
  if (id != 0) return SQLITE_OK;
  std::random_device random;
  int32_t fresh = 0;
  while (fresh == 0) fresh = int32_t(random());
  char sql[64];
  std::snprintf(sql, sizeof sql, "PRAGMA application_id=%d", fresh);
  return SqlDatabase::exec(db, sql);
}

bool isDirectory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

bool queryFirstInt(SqlDatabase* db, const char* sql, int64_t& value, int& rc) {
  SqlDatabase::StatementHandle h;
  rc = SqlDatabase::prepare(h, db, sql);
  if (rc != SQLITE_OK) return false;
  SqlDatabase::Statement st(h);
  const int r = st.step();
  if (r == SqlDatabase::kStepRow) {
    value = st.columnInt64(0);
    return true;
  }
  rc = r == SqlDatabase::kStepError ? sqlite3_errcode(db->connection()) : SQLITE_OK;
  return false;
}

void SqlCheckCancel::cancel() {
  std::lock_guard<std::mutex> lock(mutex_);
  cancelled_ = true;
  if (db_) sqlite3_interrupt(db_->connection());
}

bool SqlCheckCancel::cancelled() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return cancelled_;
}

bool SqlCheckCancel::attach(SqlDatabase* db) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (cancelled_) return false;
  db_ = db;
  return true;
}

void SqlCheckCancel::detach() {
  // Before the connection closes: an interrupt of a closed one is not allowed.
  std::lock_guard<std::mutex> lock(mutex_);
  db_ = nullptr;
}

SqlCacheFile::SqlCacheFile(const SqlCacheFormat& format, std::string logSuffix)
    : format_(format), logSuffix_(std::move(logSuffix)) {}

std::unique_ptr<SqlDatabase> SqlCacheFile::connect(const std::string& path) {
  std::unique_ptr<SqlDatabase> db = SqlDatabase::open(path.c_str(), SqlDatabase::kReadWriteCreate);
  if (db) sqlite3_busy_timeout(db->connection(), kBusyTimeoutMs);
  return db;
}

void SqlCacheFile::logOnce(bool& logged, const char* text) const {
  if (logged) return;
  logged = true;
  logError(format_.tag, "%s%s", text, logSuffix_.c_str());
}

int SqlCacheFile::createSchema(SqlDatabase* db) const {
  SqlDatabase::exec(db, "PRAGMA auto_vacuum=1");
  SqlDatabase::exec(db, "PRAGMA journal_mode=WAL");
  SqlDatabase::Transaction tx(db);
  int rc = tx.result();
  if (rc == SQLITE_OK) rc = adoptId(db);
  for (const char* const* sql = format_.schemaSql; rc == SQLITE_OK && *sql; ++sql) rc = SqlDatabase::exec(db, *sql);
  char version[64];
  std::snprintf(version, sizeof version, "PRAGMA user_version=%d", format_.version);
  if (rc == SQLITE_OK) rc = SqlDatabase::exec(db, version);
  if (rc != SQLITE_OK) return rc;
  return tx.commit() ? SQLITE_OK : tx.result();
}

const char* SqlCacheFile::checkPages(SqlDatabase* db, const std::string& path, int& rc) const {
  // SQLite writes whole pages: a file that ends inside one was cut, and the
  // missing bytes of that page would read as zeros.
  int64_t pageSize = 0;
  if (!queryFirstInt(db, "PRAGMA page_size", pageSize, rc)) return unread(rc);
  const int64_t size = int64_t(getFileSize(path.c_str()));
  if (pageSize <= 0 || size % pageSize != 0) return "damaged";

  // The pages are read through the page cache, not a memory map: a read error
  // on a mapped page would end the process instead of failing the check.
  const char* why = nullptr;
  {
    // Every b-tree, overflow chain, free list and pointer map page is read
    // and checked; the first problem ends it.
    SqlDatabase::StatementHandle h;
    rc = SqlDatabase::prepare(h, db, "PRAGMA quick_check(1)");
    if (rc == SQLITE_OK) {
      SqlDatabase::Statement st(h);
      const int r = st.step();
      if (r == SqlDatabase::kStepRow) {
        std::string result;
        st.columnText(0, result);
        if (result != "ok") why = "damaged";
      } else {
        rc = sqlite3_errcode(db->connection());
        if (isSqliteDamageCode(rc)) why = "damaged";
      }
    } else if (isSqliteDamageCode(rc)) {
      why = "damaged";
    }
  }
  if (why) rc = SQLITE_OK;
  return why;
}

const char* SqlCacheFile::check(SqlDatabase* db, const std::string& path, int& rc) const {
  // A file that is not a database fails here rather than at open.
  int64_t version = 0;
  if (!queryFirstInt(db, "PRAGMA user_version", version, rc)) return unread(rc);
  if (version == 0) {
    // A new file, or one cut inside its header, which reads as empty but
    // does not take a schema.
    rc = createSchema(db);
    if (rc != SQLITE_OK) {
      if (!isSqliteDamageCode(rc)) return nullptr;
      rc = SQLITE_OK;
      return "damaged";
    }
    return checkPages(db, path, rc);
  }
  if (version != format_.version) return "of another version";
  // The log SQLite applies is found beside the file by its name alone: one
  // left by another file (its header page carries that file's id) would hand
  // out that file's pages as this one's.
  const int64_t id = idInTheFile(db);
  if (id != 0) {
    int64_t logged = 0;
    if (!queryFirstInt(db, "PRAGMA application_id", logged, rc)) return unread(rc);
    if (logged != id) return "beside the log of another file";
  }
  // The version alone does not make the file usable: its table must be there.
  SqlDatabase::StatementHandle probe;
  rc = SqlDatabase::prepare(probe, db, format_.probeSql);
  if (rc != SQLITE_OK) {
    if (!isSqliteDamageCode(rc) && (rc & 0xff) != SQLITE_ERROR) return nullptr;
    rc = SQLITE_OK;
    return "damaged";
  }
  return checkPages(db, path, rc);
}

SqlCacheFile::Result SqlCacheFile::open(const std::string& path, std::unique_ptr<SqlDatabase>& db,
                                        SqlCheckCancel* cancel) {
  if (db) SqlDatabase::close(db);
  if (isDirectory(path)) {
    // An empty directory holds nothing to keep; one with files is not ours to remove.
    if (!removeDirectory(path.c_str())) {
      const std::string text = "cache path " + path + " is a directory that is not empty; running without this cache";
      logOnce(unusableLogged_, text.c_str());
      return kUnusable;
    }
    logOnce(replaceLogged_, "cache file was an empty directory, starting an empty one");
  }
  db = connect(path);
  if (!db) return kNotOpened;
  if (cancel && !cancel->attach(db.get())) {
    SqlDatabase::close(db);
    return kKept;
  }
  int rc = SQLITE_OK;
  const char* why = check(db.get(), path, rc);
  if (cancel) {
    cancel->detach();
    if (cancel->cancelled()) {
      SqlDatabase::close(db);
      return kKept;
    }
  }
  if (why) return replace(path, db, why);
  // A file made before files had an id gets one; without it, it stays unchecked.
  if (rc == SQLITE_OK) {
    SqlDatabase::Transaction tx(db.get());
    if (tx.result() == SQLITE_OK && adoptId(db.get()) == SQLITE_OK) tx.commit();
    return kReady;
  }
  // Locked, busy or an I/O error says nothing about the file: keep it and
  // look again at the next use.
  char text[96];
  std::snprintf(text, sizeof text, "cannot read the cache file, error=%d; the file is kept", rc);
  logOnce(keptLogged_, text);
  SqlDatabase::close(db);
  return kKept;
}

SqlCacheFile::Result SqlCacheFile::replace(const std::string& path, std::unique_ptr<SqlDatabase>& db, const char* why) {
  const std::string text = std::string("cache file ") + why + ", starting an empty one";
  logOnce(replaceLogged_, text.c_str());
  if (!db) db = connect(path);
  if (!db) return kNotOpened;
  // Emptied in place, never unlinked: a file removed under another connection
  // would take that connection's later writes with it.
  const bool emptied = emptyWhileSole(db.get(), path);
  SqlDatabase::close(db);
  if (!emptied) {
    logOnce(heldLogged_, "cache file is held by another connection; running without this cache for now");
    return kKept;
  }
  db = connect(path);
  if (!db) return kNotOpened;
  if (createSchema(db.get()) == SQLITE_OK) return kReady;
  SqlDatabase::close(db);
  return kKept;
}

}  // namespace qel
