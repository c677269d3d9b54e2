/*
 * Runs one route download at a time by joining a corridor generator, a batching writer and the
 * host's callbacks in a TileDownloader. The owner must call stopDownload before the next
 * startDownload and before destruction.
 */
#include "MapEngine/TileDownloader/RouteTileDownloader.h"

#include "MapEngine/TileDownloader/RouteTileDownloaderNotifier.h"
#include "MapEngine/TileDownloader/TileBulkWriter.h"
#include "MapEngine/TileDownloader/TileDownloader.h"
#include "MapEngine/TileDownloader/TileNetworkNotifier.h"
#include "base/Log.h"

namespace qel {

RouteTileDownloader::RouteTileDownloader(std::shared_ptr<ConfigurationData> config) : config_(std::move(config)) {}

RouteTileDownloader::~RouteTileDownloader() {
  if (downloader_) {
    logAssertion("RouteTileDownloader", "~RouteTileDownloader", 233);
    stopDownload();
  }
}

bool RouteTileDownloader::startDownload(std::vector<RouteLayerEntry>&& layers,
                                        std::vector<Vector2<double>>&& routePoints,
                                        TileDownloadStatusCallback statusCallback, NetworkCallback networkCallback,
                                        void* user) {
  // Nothing has been moved from yet, so a refused caller keeps its layers and points.
  if (downloader_) return false;
  auto notifier = std::make_shared<RouteTileDownloaderNotifier>(statusCallback, user);
  auto network = std::make_shared<TileNetworkNotifier>();
  network->callback = networkCallback;
  network->user = user;
  network->kind = TileNetworkNotifier::kRouteDownload;
  auto generator = std::make_shared<RouteTileListGenerator>(config_, std::move(layers), std::move(routePoints));
  auto writer = std::make_shared<TileBulkWriter>(50);
  downloader_ = std::make_unique<TileDownloader>(config_, notifier, generator, writer);
  downloader_->setNetworkNotifier(network);
  // Throttled, up to six tiles are taken at a time with a five second pause between batches, and a
  // failed transfer costs only its own tile.
  downloader_->setThrottled(true);
  downloader_->setContinueOnError(true);
  downloader_->start();
  return true;
}

void RouteTileDownloader::stopDownload() {
  if (!downloader_) return;
  // stop joins the download thread, so that thread no longer uses the downloader when it is
  // deleted.
  downloader_->stop();
  downloader_.reset();
}

}  // namespace qel
