// HTTP response cache in one SQLite file (WAL journal), trimmed by expiry
// when it grows beyond its size limit. Used from one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/SqlDatabase.h"
#include "base/httpclient/CacheStore.h"

namespace qel::http {

class DiskCacheStore : public CacheStore {
 public:
  static constexpr int kSchemaVersion = 3;
  // Rows removed per trim, those whose freshness ends first.
  static constexpr int kTrimRows = 20;
  // The size is checked on every this many puts.
  static constexpr int kPutsPerSizeCheck = 5;

  // sizeLimit in bytes, 0: no limit. Without a usable file every operation
  // does nothing and get returns null.
  DiskCacheStore(const std::string& path, int64_t sizeLimit);
  ~DiskCacheStore() override;
  DiskCacheStore(const DiskCacheStore&) = delete;
  DiskCacheStore& operator=(const DiskCacheStore&) = delete;

  void setSizeLimit(int64_t sizeLimit) { mSizeLimit = sizeLimit; }
  int64_t getSizeLimit() const { return mSizeLimit; }
  // Database pages plus the write-ahead log.
  int64_t getSize();
  bool isOpen() const { return mDb != nullptr; }

  std::shared_ptr<Entry> get(const std::string& url) override;
  // False when the entry was not stored.
  bool put(const std::string& url, const Entry& entry) override;
  void remove(const std::string& url) override;
  void clear() override;

  static std::string formatHeaders(const HeaderMap& headers);
  static HeaderMap parseHeaders(const std::string& text);

 private:
  bool openFile();
  // Reads the file's version and acts on it; false while it cannot be read.
  bool checkVersion();
  // True once the file is known to hold the current schema (checked again on
  // each use while a lock or an I/O error kept it from being read).
  bool ready();
  // Closes the file, removes it with its companions and starts an empty one;
  // logged once per store with the reason.
  bool reopenEmpty(const char* why);
  void closeFile();
  // After a failed statement: a damaged file is replaced by an empty one.
  // True when that happened and the new file is ready.
  bool recoverFrom(int rc);
  int lastError() const;
  bool createSchema();
  void applySettings();
  int64_t readPragma(const char* sql, int* rc = nullptr);
  void checkSize();
  const SqlDatabase::StatementHandle& statement(SqlDatabase::StatementHandle& slot, const char* sql);

  std::string mPath;
  int64_t mSizeLimit;
  std::unique_ptr<SqlDatabase> mDb;
  SqlDatabase::StatementHandle mRead;
  SqlDatabase::StatementHandle mWrite;
  SqlDatabase::StatementHandle mDeleteOne;
  SqlDatabase::StatementHandle mDeleteAll;
  SqlDatabase::StatementHandle mTrim;
  int32_t mPutsSinceCheck = 0;
  bool mChecked = false;
  bool mUnreadableLogged = false;
  bool mReplaceLogged = false;
};

}  // namespace qel::http
