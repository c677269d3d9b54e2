// Area downloads: every tile of one area of the area table for every
// disk-cached layer, into the tile caches.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qel/NetworkCallback.h"
#include "MapEngine/TileDownloader/AreaListItem.h"
#include "MapEngine/TileDownloader/TileDownloaderNotifier.h"

namespace qel {

class ConfigurationData;
class TileDownloader;

class AreaTileDownloader {
 public:
  AreaTileDownloader();
  ~AreaTileDownloader();
  AreaTileDownloader(const AreaTileDownloader&) = delete;
  AreaTileDownloader& operator=(const AreaTileDownloader&) = delete;

  bool initialize(const std::shared_ptr<ConfigurationData>& config);
  // The area names joined by ";", owned here; null when there are none.
  const char* GetAreaNameList();
  bool StartDownload(int16_t areaIndex, bool skipUnusableLayers, TileDownloadStatusCallback statusCallback,
                     TileDownloadErrorCallback errorCallback, NetworkCallback networkCallback, void* user);
  void stopDownload();
  void destroy();

  TileDownloader* downloader() const { return downloader_.get(); }

 private:
  std::shared_ptr<ConfigurationData> config_;
  std::unique_ptr<TileDownloader> downloader_;
  std::unique_ptr<std::vector<std::unique_ptr<AreaListItem>>> m_areaList;
  std::vector<uint32_t> layerIds_;
  std::string areaNameList_;
};

}  // namespace qel
