// Opening of a cache kept in one SQLite file (WAL journal). The whole file is
// checked when it is opened, and a file that cannot be used is replaced by an
// empty one there, before this run writes to it: damage found by a later read
// would replace the file again and drop every write made since the start.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "base/SqlDatabase.h"

namespace qel {

// The first column of the first row as an integer. False on a failure, with
// rc its SQLite code, or with rc kOk when no row came back.
bool queryFirstInt(SqlDatabase* db, const char* sql, int64_t& value, int& rc);

struct SqlCacheFormat {
  const char* tag;  // log tag of the cache
  int version;      // user_version of the current schema
  // A statement of the current schema: it prepares on a file that holds it.
  const char* probeSql;
  // The statements that create the schema on an empty file, in one transaction
  // with the version; null-terminated.
  const char* const* schemaSql;
};

// Ends, from any thread, the check of a file that runs on a worker: the
// check stops at its next page and the file is kept, closed. Once cancelled,
// every later open through it keeps the file closed.
class SqlCheckCancel {
 public:
  void cancel();
  bool cancelled() const;

 private:
  friend class SqlCacheFile;
  // False when already cancelled.
  bool attach(SqlDatabase* db);
  void detach();

  mutable std::mutex mutex_;
  SqlDatabase* db_ = nullptr;
  bool cancelled_ = false;
};

class SqlCacheFile {
 public:
  enum Result {
    kReady,      // open, holding the current schema, checked whole
    kKept,       // not readable now (a lock, a busy file, an I/O error), or not
                 // usable while another connection holds it: the file is kept
                 // and closed; open again later
    kNotOpened,  // SQLite cannot open the path (a missing folder, no access)
    kUnusable,   // a directory holding files is at the path: run without the cache
  };

  // logSuffix ends each line logged, e.g. ", layer:5".
  SqlCacheFile(const SqlCacheFormat& format, std::string logSuffix);

  // Opens the file at path into db (null unless kReady). A missing file is
  // made, an empty directory replaced; a file of another version, a damaged
  // one, one beside the log of another file or one that is not a database is
  // replaced by an empty one as replace() does. With
  // cancel, the whole-file check can be ended from another thread.
  Result open(const std::string& path, std::unique_ptr<SqlDatabase>& db, SqlCheckCancel* cancel = nullptr);
  // For damage found after the open: empties the file of db (its statements
  // must be finalized) with its companions and starts it anew, then closes db.
  // A file that another connection holds (this process or another) is left as
  // it is and closed: kKept, run without the cache and open again later.
  Result replace(const std::string& path, std::unique_ptr<SqlDatabase>& db, const char* why);

 private:
  // The SQLite code of the first statement that failed.
  int createSchema(SqlDatabase* db) const;
  // Null when the file can be used as it is, or why it cannot; rc gets the
  // code of a failure that says nothing about the file.
  const char* check(SqlDatabase* db, const std::string& path, int& rc) const;
  // Null when every page is sound, or why not; rc as for check.
  const char* checkPages(SqlDatabase* db, const std::string& path, int& rc) const;
  // The connection to the file at path, with the busy timeout; null when it cannot be opened.
  static std::unique_ptr<SqlDatabase> connect(const std::string& path);
  // Logs text with the suffix, once for each flag.
  void logOnce(bool& logged, const char* text) const;

  const SqlCacheFormat format_;
  const std::string logSuffix_;
  bool replaceLogged_ = false;
  bool keptLogged_ = false;
  bool unusableLogged_ = false;
  bool heldLogged_ = false;
};

}  // namespace qel
