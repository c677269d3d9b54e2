/*
 * Looks up model blobs by id in a SQLite file that is opened read-only. One mutex guards the
 * connection and its single SELECT statement, which the first read prepares and later reads reset
 * and bind again. Until initialize has opened the file, reads answer kNotFound.
 */
#include "MapEngine/Landmark/ModelEtc2DiskCache.h"

#include "MapEngine/Landmark/ModelDataRequest.h"
#include "base/Log.h"

namespace qel {

namespace {
const char* const kSourcePath = "src/MapEngine/Landmark/ModelEtc2DiskCache";
}  // namespace

ModelEtc2DiskCache::~ModelEtc2DiskCache() {
  std::lock_guard<std::mutex> lock(mutex);
  // The statement was prepared on this connection, so it is released before the connection closes.
  readStatement.reset();
  if (db) SqlDatabase::close(db);
}

bool ModelEtc2DiskCache::initialize(const std::string& path, bool readOnly) {
  if (!readOnly) {
    logAssertion(kSourcePath, "initialize", 40);
    return false;
  }
  std::lock_guard<std::mutex> lock(mutex);
  db = SqlDatabase::open(path.c_str(), SqlDatabase::kReadOnly);
  if (!db) return false;
  SqlDatabase::exec(db.get(), "PRAGMA journal_mode=OFF");
  return true;
}

int32_t ModelEtc2DiskCache::insertModelData() {
  logAssertion(kSourcePath, "insertModelData", 68);
  return 0;
}

int32_t ModelEtc2DiskCache::removeModelData() {
  logAssertion(kSourcePath, "removeModelData", 73);
  return 0;
}

int32_t ModelEtc2DiskCache::readModelData(const ModelDataRequest& request, std::vector<uint8_t>& bytes,
                                          int64_t* extra) {
  std::lock_guard<std::mutex> lock(mutex);
  if (!db) return kNotFound;
  if (!readStatement) SqlDatabase::prepare(readStatement, db.get(), "SELECT data FROM map WHERE modelid=?");
  SqlDatabase::Statement st(readStatement);
  st.reset();
  st.bindText(1, request.id);
  int32_t status = kNotFound;
  if (st.step() == SqlDatabase::kStepRow) {
    st.columnBlob(0, bytes);
    if (extra) *extra = 0;
    status = kFound;
  }
  // Ends the SELECT, so that no read stays open on the database between calls.
  st.reset();
  return status;
}

}  // namespace qel
