// A route download: the tile corridor along a route for the given layers and levels.
#pragma once

#include <memory>
#include <vector>

#include "qel/NetworkCallback.h"
#include "MapEngine/TileDownloader/RouteTileListGenerator.h"
#include "MapEngine/TileDownloader/TileDownloaderNotifier.h"

namespace qel {

class ConfigurationData;
class TileDownloader;

class RouteTileDownloader {
 public:
  explicit RouteTileDownloader(std::shared_ptr<ConfigurationData> config);
  ~RouteTileDownloader();
  RouteTileDownloader(const RouteTileDownloader&) = delete;
  RouteTileDownloader& operator=(const RouteTileDownloader&) = delete;

  // False when a download object exists already, even a finished one.
  bool startDownload(std::vector<RouteLayerEntry>&& layers, std::vector<Vector2<double>>&& routePoints,
                     TileDownloadStatusCallback statusCallback, NetworkCallback networkCallback, void* user);
  void stopDownload();

  TileDownloader* downloader() const { return downloader_.get(); }

 private:
  std::shared_ptr<ConfigurationData> config_;
  std::unique_ptr<TileDownloader> downloader_;
};

}  // namespace qel
