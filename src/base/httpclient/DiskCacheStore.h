// HTTP response cache in one SQLite file (WAL journal), trimmed by expiry
// when it grows beyond its size limit. Used from one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/SqlCacheFile.h"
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

  // When the file is opened and checked whole: by the constructor, or by the
  // first use, on the thread that uses the store.
  enum class Open { kNow, kAtFirstUse };

  // sizeLimit in bytes, 0: no limit. Without a usable file every operation
  // does nothing and get returns null.
  DiskCacheStore(const std::string& path, int64_t sizeLimit, Open open = Open::kNow);
  ~DiskCacheStore() override;
  DiskCacheStore(const DiskCacheStore&) = delete;
  DiskCacheStore& operator=(const DiskCacheStore&) = delete;

  void setSizeLimit(int64_t sizeLimit) { mSizeLimit = sizeLimit; }
  int64_t getSizeLimit() const { return mSizeLimit; }
  // Database pages plus the write-ahead log.
  int64_t getSize();
  // False when the file could not be opened, and while a lock keeps it from being read.
  bool isOpen() const { return mDb != nullptr; }
  // Any thread: ends a check of the file that runs, and keeps the file closed
  // from then on (for a store that is about to go).
  void cancelOpen() { mCancel.cancel(); }

  std::shared_ptr<Entry> get(const std::string& url) override;
  // False when the entry was not stored.
  bool put(const std::string& url, const Entry& entry) override;
  void remove(const std::string& url) override;
  void clear() override;

  static std::string formatHeaders(const HeaderMap& headers);
  static HeaderMap parseHeaders(const std::string& text);

 private:
  // Opens and checks the file, replacing it when it cannot be used.
  bool openFile();
  // True once the file is open and checked (opened again on each use while a
  // lock or an I/O error kept it from being read).
  bool ready();
  // After a failed statement: a damaged file is replaced by an empty one.
  // True when that happened and the new file is ready.
  bool recoverFrom(int rc);
  // Applies the connection's settings once the file is ready; false otherwise.
  bool finishOpen(SqlCacheFile::Result result);
  void finalizeStatements();
  void closeFile();
  int lastError() const;
  void applySettings();
  int64_t readPragma(const char* sql);
  void checkSize();
  const SqlDatabase::StatementHandle& statement(SqlDatabase::StatementHandle& slot, const char* sql);

  std::string mPath;
  int64_t mSizeLimit;
  SqlCacheFile mFile;
  SqlCheckCancel mCancel;
  std::unique_ptr<SqlDatabase> mDb;
  SqlDatabase::StatementHandle mRead;
  SqlDatabase::StatementHandle mWrite;
  SqlDatabase::StatementHandle mDeleteOne;
  SqlDatabase::StatementHandle mDeleteAll;
  SqlDatabase::StatementHandle mTrim;
  int32_t mPutsSinceCheck = 0;
  // The path cannot be opened, or holds a directory with files: run without the file.
  bool mWithoutFile = false;
};

}  // namespace qel::http
