// The downloader of the configuration loader: no batch progress, and it keeps
// the document kind (the handle's context) of the first file that failed.
#pragma once

#include <cstdint>
#include <memory>

#include "MCL/util/MultiDownloader.h"

namespace qel {

class ConfigurationFetcher : public MultiDownloader {
 public:
  explicit ConfigurationFetcher(std::shared_ptr<HttpClient> client);
  ~ConfigurationFetcher() override;

  // 0 until a file failed.
  int32_t getFailedKind() const { return mFailedKind; }

  void onFileRequestError(RequestHandleBase* handle, int32_t code) override;

 private:
  int32_t mFailedKind = 0;
};

}  // namespace qel
