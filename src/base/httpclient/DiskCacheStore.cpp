#include "base/httpclient/DiskCacheStore.h"

#include <cstdio>
#include <vector>

#include "base/FileSystem.h"
#include "base/StringUtil.h"

namespace qel::http {

namespace {

constexpr const char* kSelect =
    "SELECT data, etag, serverDate, lastModified, expireDate, headers FROM cache WHERE url=?";
constexpr const char* kInsert =
    "INSERT OR REPLACE INTO cache (url, data, etag, serverDate, lastModified, expireDate, headers) "
    "VALUES(?, ?, ?, ?, ?, ?, ?)";
constexpr const char* kDeleteOne = "DELETE FROM cache WHERE url=?";
constexpr const char* kDeleteAll = "DELETE FROM cache";
constexpr const char* kTrimSql =
    "DELETE FROM cache WHERE ROWID IN (SELECT ROWID FROM cache ORDER BY expireDate ASC LIMIT 20)";
constexpr const char* kCheckpoint = "PRAGMA wal_checkpoint(TRUNCATE)";

}  // namespace

DiskCacheStore::DiskCacheStore(const std::string& path, int64_t sizeLimit) : mPath(path), mSizeLimit(sizeLimit) {
  if (!openFile()) return;
  applySettings();
}

DiskCacheStore::~DiskCacheStore() {
  SqlDatabase::finalize(mRead);
  SqlDatabase::finalize(mWrite);
  SqlDatabase::finalize(mDeleteOne);
  SqlDatabase::finalize(mDeleteAll);
  SqlDatabase::finalize(mTrim);
  if (mDb) SqlDatabase::close(mDb);
}

bool DiskCacheStore::reopenEmpty() {
  if (mDb) SqlDatabase::close(mDb);
  removeFile(mPath.c_str());
  removeFile((mPath + "-wal").c_str());
  removeFile((mPath + "-shm").c_str());
  mDb = SqlDatabase::open(mPath.c_str(), SqlDatabase::kReadWriteCreate);
  if (!mDb) return false;
  createSchema();
  return true;
}

bool DiskCacheStore::openFile() {
  mDb = SqlDatabase::open(mPath.c_str(), SqlDatabase::kReadWriteCreate);
  if (!mDb) return reopenEmpty();
  // A file that is not a database fails here rather than at open.
  int64_t version = readPragma("PRAGMA user_version");
  if (version == kSchemaVersion) return true;
  if (version == 0) {
    createSchema();
    return true;
  }
  return reopenEmpty();
}

void DiskCacheStore::createSchema() {
  SqlDatabase::exec(mDb.get(), "PRAGMA auto_vacuum=1");
  SqlDatabase::exec(mDb.get(), "PRAGMA journal_mode=WAL");
  SqlDatabase::Transaction tx(mDb.get());
  SqlDatabase::exec(mDb.get(),
                    "CREATE TABLE IF NOT EXISTS cache (url TEXT PRIMARY KEY, data BLOB, etag TEXT, serverDate INTEGER, "
                    "lastModified INTEGER, expireDate INTEGER, headers TEXT);");
  SqlDatabase::exec(mDb.get(), "CREATE INDEX idxExpireDate ON cache(expireDate ASC)");
  char sql[64];
  std::snprintf(sql, sizeof sql, "PRAGMA user_version=%d", kSchemaVersion);
  SqlDatabase::exec(mDb.get(), sql);
  tx.commit();
}

void DiskCacheStore::applySettings() {
  char sql[64];
  SqlDatabase::exec(mDb.get(), "PRAGMA synchronous=NORMAL");
  std::snprintf(sql, sizeof sql, "PRAGMA journal_size_limit=%d", 1048576);
  SqlDatabase::exec(mDb.get(), sql);
  std::snprintf(sql, sizeof sql, "PRAGMA wal_autocheckpoint=%d", 50);
  SqlDatabase::exec(mDb.get(), sql);
}

// The first column of the pragma's first row; -1 when no row comes back.
int64_t DiskCacheStore::readPragma(const char* sql) {
  SqlDatabase::StatementHandle handle;
  SqlDatabase::prepare(handle, mDb.get(), sql);
  SqlDatabase::Statement st(handle);
  int64_t value = st.step() == SqlDatabase::kStepRow ? st.columnInt64(0) : -1;
  SqlDatabase::finalize(handle);
  return value;
}

const SqlDatabase::StatementHandle& DiskCacheStore::statement(SqlDatabase::StatementHandle& slot, const char* sql) {
  if (!slot) SqlDatabase::prepare(slot, mDb.get(), sql);
  return slot;
}

int64_t DiskCacheStore::getSize() {
  if (!mDb) return 0;
  int64_t pageSize = readPragma("PRAGMA page_size");
  int64_t pageCount = readPragma("PRAGMA page_count");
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
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    headers.emplace(line.substr(0, colon), line.substr(colon + 1));  // the first value of a name stays
  }
  return headers;
}

std::shared_ptr<CacheStore::Entry> DiskCacheStore::get(const std::string& url) {
  if (!mDb) return nullptr;
  SqlDatabase::Statement st(statement(mRead, kSelect));
  st.reset();
  st.bindText(1, url);
  std::shared_ptr<Entry> entry;
  if (st.step() == SqlDatabase::kStepRow) {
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
  return entry;
}

void DiskCacheStore::checkSize() {
  if (mSizeLimit == 0) return;
  if (mPutsSinceCheck++ != kPutsPerSizeCheck - 1) return;
  mPutsSinceCheck = 0;
  if (getSize() <= mSizeLimit) return;
  {
    SqlDatabase::Transaction tx(mDb.get());
    SqlDatabase::Statement st(statement(mTrim, kTrimSql));
    st.reset();
    st.step();
    st.reset();
    tx.commit();
  }
  SqlDatabase::exec(mDb.get(), kCheckpoint);
}

void DiskCacheStore::put(const std::string& url, const Entry& entry) {
  if (!mDb) return;
  checkSize();
  std::string headers = formatHeaders(entry.headers);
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
  st.step();
  st.reset();
  tx.commit();
}

void DiskCacheStore::remove(const std::string& url) {
  if (!mDb) return;
  SqlDatabase::Transaction tx(mDb.get());
  SqlDatabase::Statement st(statement(mDeleteOne, kDeleteOne));
  st.reset();
  st.bindText(1, url);
  st.step();
  st.reset();
  tx.commit();
}

void DiskCacheStore::clear() {
  if (!mDb) return;
  {
    SqlDatabase::Transaction tx(mDb.get());
    SqlDatabase::Statement st(statement(mDeleteAll, kDeleteAll));
    st.reset();
    st.step();
    st.reset();
    tx.commit();
  }
  SqlDatabase::exec(mDb.get(), kCheckpoint);
}

}  // namespace qel::http
