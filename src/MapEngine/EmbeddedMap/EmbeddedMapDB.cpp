/*
 * Reads tiles by disk key from a SQLite file opened read-only, one file at a time per object.
 * open() closes the previous file and accepts the new one only once its schema can be read, and
 * read() then uses a statement prepared on first use and kept until the close. mutex_ guards the
 * connection, the statements and the path; closeLocked() expects its caller to hold it.
 */
#include "MapEngine/EmbeddedMap/EmbeddedMapDB.h"

#include <sqlite3.h>

#include "base/FileSystem.h"
#include "base/Log.h"

namespace qel {
namespace {

constexpr const char* kTag = "EmbeddedMapCache";

// Reads the schema, which a file that is no database or a damaged one fails.
// 1 sound, 0 shown to be corrupt, -1 could not tell (busy, locked, I/O).
int checkDatabase(SqlDatabase* db) {
  // SQLite can open a file without reading it, so a file that is no database shows up only at the
  // first query.
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db->connection(), "SELECT count(*) FROM sqlite_master", -1, &stmt, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_step(stmt);
  sqlite3_finalize(stmt);
  if (rc == SQLITE_ROW) return 1;
  return (rc == SQLITE_NOTADB || rc == SQLITE_CORRUPT) ? 0 : -1;
}

}  // namespace

EmbeddedMapDB::EmbeddedMapDB(uint32_t layerId) : layerId_(layerId) {}

EmbeddedMapDB::~EmbeddedMapDB() {
  std::lock_guard<std::mutex> lock(mutex_);
  closeLocked();
}

std::string EmbeddedMapDB::versionTagOf(const std::string& path) {
  // "layer_7_v12.db" gives "v12". A dot before the last underscore is no extension, so
  // "layer_1.2_v3" gives "v3".
  const size_t layer = path.rfind("layer_");
  if (layer == std::string::npos) return std::string();
  const std::string rest = path.substr(layer + 6);
  const size_t underscore = rest.rfind('_');
  if (underscore == std::string::npos) return std::string();
  size_t dot = rest.rfind('.');
  if (dot == std::string::npos || dot < underscore) dot = rest.size();
  return rest.substr(underscore + 1, dot - underscore - 1);
}

bool EmbeddedMapDB::open(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  // closeLocked() clears path_, so a path that failed to open does not match here and is tried
  // again.
  if (path == path_) return true;
  closeLocked();
  path_ = path;
  db_ = SqlDatabase::open(path.c_str(), SqlDatabase::kReadOnly);
  int verdict = db_ ? checkDatabase(db_.get()) : -1;
  if (db_ && verdict == 1) {
    SqlDatabase::exec(db_.get(), "PRAGMA journal_mode=OFF");
    versionTag_ = versionTagOf(path);
    return true;
  }
  logError(kTag, "sqlite3_open() failed, pFilePath:%s ", path.c_str());
  // Only a file shown to be corrupt is removed (so that it is fetched again);
  // a missing, locked or unreadable file stays.
  closeLocked();
  if (verdict == 0 && fileExists(path.c_str())) removeFile(path.c_str());
  return false;
}

int EmbeddedMapDB::read(const TileID& tile, std::vector<uint8_t>& out) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!db_) return -1;
  if (!statements_[0]) SqlDatabase::prepare(statements_[0], db_.get(), "SELECT data FROM map WHERE tileid=?");
  SqlDatabase::Statement st(statements_[0]);
  st.bindInt64(1, tileDiskKey(tile));
  // 2 covers both a missing row and a failed step; -1 above means that no file is open.
  int result = 2;
  if (st.step() == SqlDatabase::kStepRow) {
    st.columnBlob(0, out);
    result = 0;
  }
  st.reset();
  return result;
}

void EmbeddedMapDB::close() {
  std::lock_guard<std::mutex> lock(mutex_);
  closeLocked();
}

void EmbeddedMapDB::closeLocked() {
  // Statements go first, as SQLite does not fully close a connection that still has some.
  for (auto& h : statements_) SqlDatabase::finalize(h);
  if (db_) SqlDatabase::close(db_);
  db_.reset();
  path_.clear();
}

std::string EmbeddedMapDB::versionTag() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Closing leaves the tag in place, so this is the tag of the last file opened successfully.
  return versionTag_;
}

bool isMapDbAvailable(const std::string& path) {
  // Does not query the schema as open() does, so true only means that SQLite could open the file.
  auto db = SqlDatabase::open(path.c_str(), SqlDatabase::kReadOnly);
  if (!db) return false;
  SqlDatabase::close(db);
  return true;
}

}  // namespace qel
