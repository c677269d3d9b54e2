// The landmark model blob parser, alone and through the packaged model
// database. The first byte picks the texture variant and the mode: parse the
// rest directly, store it as the one row of a fresh database and read it back,
// or take the rest as the database file itself. A parsed model's indices lie
// inside its vertices, whole triangles, and its positions and footprint are
// finite; a blob read back from the database parses as the blob itself did.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "FuzzSupport.h"
#include "MapEngine/Landmark/ModelData.h"
#include "MapEngine/Landmark/ModelDataRequest.h"
#include "MapEngine/Landmark/ModelEtc2DiskCache.h"
#include "base/SqlDatabase.h"

namespace {

std::string databasePath;

void checkModel(const std::shared_ptr<qel::ModelData>& model) {
  if (!model) return;
  const size_t v = model->positions.size();
  qel::fuzz::require(v > 0 && model->texCoords.size() == v && model->colours.size() == v);
  qel::fuzz::require(model->indices.size() % 3 == 0);
  for (uint16_t index : model->indices) qel::fuzz::require(index < v);
  for (const auto& p : model->positions)
    qel::fuzz::require(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
  for (float b : model->bounds) qel::fuzz::require(std::isfinite(b));
}

bool sameModel(const std::shared_ptr<qel::ModelData>& a, const std::shared_ptr<qel::ModelData>& b) {
  if (!a || !b) return !a && !b;
  return a->positions.size() == b->positions.size() && a->indices == b->indices &&
         a->textureData == b->textureData && a->textureFormat == b->textureFormat;
}

// A fresh database holding the blob under the id "m".
bool writeDatabase(const uint8_t* blob, size_t size) {
  std::remove(databasePath.c_str());
  auto db = SqlDatabase::open(databasePath.c_str(), SqlDatabase::kReadWriteCreate);
  if (!db) return false;
  SqlDatabase::exec(db.get(), "CREATE TABLE map (modelid TEXT PRIMARY KEY, data BLOB)");
  SqlDatabase::StatementHandle insert;
  SqlDatabase::prepare(insert, db.get(), "INSERT INTO map (modelid, data) VALUES (?, ?)");
  bool ok = false;
  {
    SqlDatabase::Statement st(insert);
    st.reset();
    static const std::string kId = "m";  // bound without a copy: it must outlive the step
    st.bindText(1, kId);
    st.bindBlob(2, blob, int(size));
    ok = st.step() == SqlDatabase::kStepDone;
  }
  insert.reset();
  SqlDatabase::close(db);
  return ok;
}

std::shared_ptr<qel::ModelData> readThroughDatabase(int32_t variant, std::vector<uint8_t>* read) {
  qel::ModelEtc2DiskCache cache;
  if (!cache.initialize(databasePath, true)) return nullptr;
  qel::ModelDataRequest request;
  request.id = "m";
  request.textureIndex = variant;
  std::vector<uint8_t> bytes;
  int64_t extra = -1;
  if (cache.readModelData(request, bytes, &extra) != qel::ModelDiskCacheInterface::kFound) return nullptr;
  qel::fuzz::require(extra == 0);
  if (read) *read = bytes;
  return qel::ModelData::parse("m", bytes.data(), bytes.size(), variant);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qel::logSetEnabled(false);
  char pattern[] = "/tmp/qel-modelfuzz-XXXXXX";
  if (!mkdtemp(pattern)) std::abort();
  databasePath = std::string(pattern) + "/models.db";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int32_t variant = data[0] & 3;
  const int mode = (data[0] >> 2) & 3;
  // An exact-size copy, so a read past the end is caught by the sanitizer.
  const std::vector<uint8_t> blob(data + 1, data + size);
  const std::shared_ptr<qel::ModelData> direct = qel::ModelData::parse("m", blob.data(), blob.size(), variant);
  checkModel(direct);
  if (mode == 1) {
    if (!writeDatabase(blob.data(), blob.size())) return 0;
    std::vector<uint8_t> read;
    const std::shared_ptr<qel::ModelData> stored = readThroughDatabase(variant, &read);
    qel::fuzz::require(read == blob);
    qel::fuzz::require(sameModel(direct, stored));
  } else if (mode == 2) {
    std::ofstream(databasePath, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(blob.data()), std::streamsize(blob.size()));
    checkModel(readThroughDatabase(variant, nullptr));
  }
  return 0;
}
