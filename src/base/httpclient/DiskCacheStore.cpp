/*
 * Keeps HTTP responses as rows of one SQLite table, keyed by URL. Each public operation first
 * calls ready(), which opens the file on demand, then runs a prepared statement that is kept for
 * reuse. An SQLite error code is carried out of the statement's block to recoverFrom, which
 * replaces a damaged file with an empty one. Statements belong to the current connection, so they
 * are finalized before it is closed or replaced. Writes count towards a periodic size check that
 * trims the entries expiring first.
 */
#include "base/httpclient/DiskCacheStore.h"

#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "base/FileSystem.h"
#include "base/Log.h"
#include "base/StringUtil.h"

namespace qel::http {

namespace {

// The column order is fixed by the indexes 0 to 5 that get() reads.
constexpr const char* kSelect =
    "SELECT data, etag, serverDate, lastModified, expireDate, headers FROM cache WHERE url=?";
// put() binds these seven places by number, so columns and bindings must change together.
constexpr const char* kInsert =
    "INSERT OR REPLACE INTO cache (url, data, etag, serverDate, lastModified, expireDate, headers) "
    "VALUES(?, ?, ?, ?, ?, ?, ?)";
constexpr const char* kDeleteOne = "DELETE FROM cache WHERE url=?";
constexpr const char* kDeleteAll = "DELETE FROM cache";
constexpr const char* kTrimSql =
    "DELETE FROM cache WHERE ROWID IN (SELECT ROWID FROM cache ORDER BY expireDate ASC LIMIT 20)";
// Copies the write-ahead log into the database and cuts the log file to zero length, which matters
// because getSize counts both.
constexpr const char* kCheckpoint = "PRAGMA wal_checkpoint(TRUNCATE)";
constexpr const char* kTag = "DiskCacheStore";

const char* const kSchemaSql[] = {
    "CREATE TABLE IF NOT EXISTS cache (url TEXT PRIMARY KEY, data BLOB, etag TEXT, serverDate INTEGER, "
    "lastModified INTEGER, expireDate INTEGER, headers TEXT);",
    "CREATE INDEX IF NOT EXISTS idxExpireDate ON cache(expireDate ASC)",
    nullptr,
};

const SqlCacheFormat kFormat{kTag, DiskCacheStore::kSchemaVersion, kSelect, kSchemaSql};

}  // namespace

DiskCacheStore::DiskCacheStore(const std::string& path, int64_t sizeLimit, Open open)
    : mPath(path), mSizeLimit(sizeLimit), mFile(kFormat, "") {
  if (open == Open::kNow) openFile();
}

DiskCacheStore::~DiskCacheStore() { closeFile(); }

// Each statement slot must be listed here: one left out would keep the connection from closing and
// outlive it.
void DiskCacheStore::finalizeStatements() {
  SqlDatabase::finalize(mRead);
  SqlDatabase::finalize(mWrite);
  SqlDatabase::finalize(mDeleteOne);
  SqlDatabase::finalize(mDeleteAll);
  SqlDatabase::finalize(mTrim);
}

void DiskCacheStore::closeFile() {
  // Statements first: a connection with live statements does not close.
  finalizeStatements();
  if (mDb) SqlDatabase::close(mDb);
  mDb.reset();
}

bool DiskCacheStore::finishOpen(SqlCacheFile::Result result) {
  // These two results are final: ready() does not try the file again. Any other failure leaves the
  // next operation free to retry.
  if (result == SqlCacheFile::kUnusable || result == SqlCacheFile::kNotOpened) mWithoutFile = true;
  if (result != SqlCacheFile::kReady) {
    closeFile();
    return false;
  }
  applySettings();
  return true;
}

// True only when the damaged file was replaced and the new one is ready. False means either that
// the code was no damage or that the replacement failed; the latter leaves mDb null, so callers
// test it before using the connection again.
bool DiskCacheStore::recoverFrom(int rc) {
  if (!isSqliteDamageCode(rc)) return false;
  // The connection stays open into the replacement, which empties its file only while it holds it alone.
  finalizeStatements();
  return finishOpen(mFile.replace(mPath, mDb, "damaged"));
}

bool DiskCacheStore::openFile() { return finishOpen(mFile.open(mPath, mDb, &mCancel)); }

bool DiskCacheStore::ready() {
  if (mDb) return true;
  return !mWithoutFile && openFile();
}

void DiskCacheStore::applySettings() {
  char sql[64];
  SqlDatabase::exec(mDb.get(), "PRAGMA synchronous=NORMAL");
  std::snprintf(sql, sizeof sql, "PRAGMA journal_size_limit=%d", 1048576);
  SqlDatabase::exec(mDb.get(), sql);
  // Checkpoints after about 50 log pages instead of SQLite's usual 1000, which keeps the log
  // short.
  std::snprintf(sql, sizeof sql, "PRAGMA wal_autocheckpoint=%d", 50);
  SqlDatabase::exec(mDb.get(), sql);
}

// The first column of the pragma's first row; -1 when no row comes back.
int64_t DiskCacheStore::readPragma(const char* sql) {
  int64_t value = -1;
  int rc;
  return queryFirstInt(mDb.get(), sql, value, rc) ? value : -1;
}

// Prepares on first use and again after finalizeStatements has emptied the slot for a new
// connection.
const SqlDatabase::StatementHandle& DiskCacheStore::statement(SqlDatabase::StatementHandle& slot, const char* sql) {
  if (!slot || !slot->stmt) SqlDatabase::prepare(slot, mDb.get(), sql);
  return slot;
}

// Has to be read straight after the failing step, because later SQLite calls on the connection
// overwrite the code.
int DiskCacheStore::lastError() const { return mDb ? sqlite3_errcode(mDb->connection()) : SQLITE_OK; }

int64_t DiskCacheStore::getSize() {
  if (!ready()) return 0;
  int64_t pageSize = readPragma("PRAGMA page_size");
  int64_t pageCount = readPragma("PRAGMA page_count");
  // For example, 4096-byte pages and a count of 2560 give 10485760 bytes, before the log is added.
  int64_t size = pageSize > 0 && pageCount > 0 ? pageSize * pageCount : 0;
  std::string wal = mPath + "-wal";
  if (fileExists(wal.c_str())) size += static_cast<int64_t>(getFileSize(wal.c_str()));
  return size;
}

std::string DiskCacheStore::formatHeaders(const HeaderMap& headers) {
  std::string text;
  for (const auto& h : headers) {
    text += h.first;
    text += ':';
    text += h.second;
    text += '\n';
  }
  return text;
}

HeaderMap DiskCacheStore::parseHeaders(const std::string& text) {
  HeaderMap headers;
  std::vector<std::string> lines;
  splitString(text, "\n", lines);
  for (const std::string& line : lines) {
    // Only the first colon separates, so a value such as "10:20:30" survives the round trip.
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    headers.emplace(line.substr(0, colon), line.substr(colon + 1));  // the first value of a name stays
  }
  return headers;
}

// Returns null for a miss as well as for a failure. An expired entry is still returned; judging
// expireDate is left to the caller.
std::shared_ptr<CacheStore::Entry> DiskCacheStore::get(const std::string& url) {
  if (!ready()) return nullptr;
  std::shared_ptr<Entry> entry;
  int failure = SQLITE_OK;
  {
    SqlDatabase::Statement st(statement(mRead, kSelect));
    st.reset();
    st.bindText(1, url);
    const int r = st.step();
    if (r == SqlDatabase::kStepError) failure = lastError();
    if (r == SqlDatabase::kStepRow) {
      entry = std::make_shared<Entry>();
      st.columnBlob(0, entry->data);
      st.columnText(1, entry->etag);
      entry->serverDate = st.columnInt64(2);
      entry->lastModified = st.columnInt64(3);
      entry->expireDate = st.columnInt64(4);
      std::string headers;
      st.columnText(5, headers);
      entry->headers = parseHeaders(headers);
    }
    st.reset();
  }
  // Placed after the block so that the statement is reset and its wrapper gone before recovery
  // finalizes it.
  recoverFrom(failure);
  return entry;
}

void DiskCacheStore::checkSize() {
  if (mSizeLimit == 0) return;
  // Counting from 0, a value of 10 for kPutsPerSizeCheck lets nine calls return here and the tenth
  // measure the file.
  if (mPutsSinceCheck++ != kPutsPerSizeCheck - 1) return;
  mPutsSinceCheck = 0;
  if (getSize() <= mSizeLimit) return;
  int failure = SQLITE_OK;
  {
    SqlDatabase::Transaction tx(mDb.get());
    SqlDatabase::Statement st(statement(mTrim, kTrimSql));
    st.reset();
    if (st.step() == SqlDatabase::kStepError) failure = lastError();
    st.reset();
    tx.commit();
  }
  // Runs once the transaction has ended, as a checkpoint cannot run inside it. A freshly replaced
  // file needs none.
  if (!recoverFrom(failure) && mDb) SqlDatabase::exec(mDb.get(), kCheckpoint);
}

bool DiskCacheStore::put(const std::string& url, const Entry& entry) {
  if (!ready()) return false;
  // The blob length is bound as an int, so a larger body would not fit the cast.
  if (entry.data.size() > size_t(INT32_MAX)) return false;
  checkSize();
  const std::string headers = formatHeaders(entry.headers);
  // An entry that finds the file damaged is stored again in the new, empty file.
  for (int attempt = 0; attempt < 2; ++attempt) {
    int failure = SQLITE_OK;
    bool stepped, committed;
    {
      SqlDatabase::Transaction tx(mDb.get());
      SqlDatabase::Statement st(statement(mWrite, kInsert));
      st.reset();
      st.bindText(1, url);
      st.bindBlob(2, entry.data.data(), static_cast<int>(entry.data.size()));
      st.bindText(3, entry.etag);
      st.bindInt64(4, entry.serverDate);
      st.bindInt64(5, entry.lastModified);
      st.bindInt64(6, entry.expireDate);
      st.bindText(7, headers);
      stepped = st.step() == SqlDatabase::kStepDone;
      if (!stepped) failure = lastError();
      st.reset();
      committed = tx.commit();
      // The step's error takes precedence, since a failed commit may only follow from it.
      if (!committed && failure == SQLITE_OK) failure = tx.result();
      if (!stepped || !committed) logError(kTag, "failed to store %s, error=%d", url.c_str(), failure);
    }
    // REPLACE settles key conflicts itself: a constraint failure is a damaged index.
    if ((failure & 0xff) == SQLITE_CONSTRAINT) failure = SQLITE_CORRUPT;
    // Ends the loop for success and for failures other than damage. After a replacement the loop
    // runs once more, and a second damaged result ends in false.
    if (!recoverFrom(failure)) return stepped && committed;
  }
  return false;
}

// A URL that is not stored deletes no row and is not an error.
void DiskCacheStore::remove(const std::string& url) {
  if (!ready()) return;
  int failure = SQLITE_OK;
  {
    SqlDatabase::Transaction tx(mDb.get());
    SqlDatabase::Statement st(statement(mDeleteOne, kDeleteOne));
    st.reset();
    st.bindText(1, url);
    if (st.step() == SqlDatabase::kStepError) failure = lastError();
    st.reset();
    if (!tx.commit() && failure == SQLITE_OK) failure = tx.result();
  }
  recoverFrom(failure);
}

// Deletes the rows but keeps the file, table and connection in use. The checkpoint then moves the
// deletion out of the log, unless recovery has already supplied an empty file.
void DiskCacheStore::clear() {
  if (!ready()) return;
  int failure = SQLITE_OK;
  {
    SqlDatabase::Transaction tx(mDb.get());
    SqlDatabase::Statement st(statement(mDeleteAll, kDeleteAll));
    st.reset();
    if (st.step() == SqlDatabase::kStepError) failure = lastError();
    st.reset();
    if (!tx.commit() && failure == SQLITE_OK) failure = tx.result();
  }
  // Emptying a damaged file is what starting anew does anyway.
  if (!recoverFrom(failure) && mDb) SqlDatabase::exec(mDb.get(), kCheckpoint);
}

}  // namespace qel::http
