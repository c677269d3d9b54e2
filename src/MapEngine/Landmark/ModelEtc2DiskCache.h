// The packaged, read-only SQLite database of ETC2-textured landmark models:
// table "map" with the model id in "modelid" and the blob in "data".
#pragma once

#include <memory>
#include <mutex>

#include "MapEngine/Landmark/ModelDiskCacheInterface.h"
#include "base/SqlDatabase.h"

namespace qel {

class ModelEtc2DiskCache : public ModelDiskCacheInterface {
 public:
  ModelEtc2DiskCache() = default;
  ~ModelEtc2DiskCache() override;
  ModelEtc2DiskCache(const ModelEtc2DiskCache&) = delete;
  ModelEtc2DiskCache& operator=(const ModelEtc2DiskCache&) = delete;

  // Only read-only opening is allowed; false when the file does not open.
  bool initialize(const std::string& path, bool readOnly) override;
  // The packaged database is never written: both only log and return 0.
  int32_t insertModelData() override;
  int32_t removeModelData() override;
  int32_t readModelData(const ModelDataRequest& request, std::vector<uint8_t>& bytes, int64_t* extra) override;

 private:
  std::mutex mutex;
  std::unique_ptr<SqlDatabase> db;
  SqlDatabase::StatementHandle readStatement;  // prepared on first use
};

}  // namespace qel
