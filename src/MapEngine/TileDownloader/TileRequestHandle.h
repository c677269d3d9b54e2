// One tile request of a bulk download.
#pragma once

#include <cstdint>

#include "MapEngine/TileDownloader/TileDownloadItem.h"
#include "base/httpclient/BufferRequest.h"

namespace qel {

class ConfigurationData;
class TileDownloader;

class TileRequestHandle : public BufferRequest {
 public:
  // lastModified 0: an unconditional request. The URL stays empty when the layer has no template.
  TileRequestHandle(TileDownloader* downloader, const TileDownloadItem& item, int64_t lastModified);

  void onComplete(bool ok, int32_t status) override;
  void onReport(bool ok, const std::string& url, int64_t contentLength, int32_t status) override;

  const TileDownloadItem& item() const { return item_; }

 protected:
  ~TileRequestHandle() override;

 private:
  TileDownloader* downloader_;
  TileDownloadItem item_;
};

}  // namespace qel
