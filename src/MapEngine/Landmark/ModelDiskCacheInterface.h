// Where landmark model blobs are read from by model id.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qel {

struct ModelDataRequest;

class ModelDiskCacheInterface {
 public:
  static constexpr int32_t kFound = 0;
  static constexpr int32_t kNotFound = 2;

  virtual ~ModelDiskCacheInterface() = default;
  virtual bool initialize(const std::string& path, bool readOnly) = 0;
  virtual int32_t insertModelData() = 0;
  virtual int32_t removeModelData() = 0;
  // kFound with the blob in bytes (and 0 in *extra when given), else kNotFound.
  virtual int32_t readModelData(const ModelDataRequest& request, std::vector<uint8_t>& bytes, int64_t* extra) = 0;
};

}  // namespace qel
