/*
 * Downloads the tiles of one built-in area for the layers flagged for the disk cache. initialize
 * must succeed first: it collects the layer ids and copies the area table. StartDownload then
 * picks an area by index and hands a generator, a batching writer and the host's callbacks to a
 * TileDownloader, which works on its own thread. The generator borrows the area list, so a
 * download is stopped before the list is freed.
 */
#include "MapEngine/TileDownloader/AreaTileDownloader.h"

#include <cstring>

#include "MCL/parser/ConfigurationData.h"
#include "MCL/parser/LayerConfiguration.h"
#include "MCL/parser/LayerInfo.h"
#include "MCL/parser/LayerType.h"
#include "MapEngine/TileDownloader/AreaTileDownloaderErrorNotifier.h"
#include "MapEngine/TileDownloader/AreaTileDownloaderNotifier.h"
#include "MapEngine/TileDownloader/AreaTileGenerator.h"
#include "MapEngine/TileDownloader/TileBulkWriter.h"
#include "MapEngine/TileDownloader/TileDownloader.h"
#include "MapEngine/TileDownloader/TileNetworkNotifier.h"
#include "base/Log.h"

namespace qel {

AreaTileDownloader::AreaTileDownloader() = default;

AreaTileDownloader::~AreaTileDownloader() { destroy(); }

// Returns false when no layer has the disk cache flag, before the area table is copied, so after a
// failed first call StartDownload refuses. Call it with no download running, because success
// replaces the list a generator may still read.
bool AreaTileDownloader::initialize(const std::shared_ptr<ConfigurationData>& config) {
  config_ = config;
  layerIds_.clear();
  auto layers = config ? config->getLayerConfiguration() : nullptr;
  for (size_t i = 0; layers && i < layers->getLayerCount(); ++i)
    if (layers->getLayerAt(i).getFlags() & kLayerDiskCache) layerIds_.push_back(layers->getLayerAt(i).getId());
  if (layerIds_.empty()) return false;
  m_areaList = std::make_unique<std::vector<std::unique_ptr<AreaListItem>>>();
  areaNameList_.clear();
  const AreaTableRow* rows = areaTable();
  for (size_t i = 0; i < kAreaCount; ++i) {
    auto item = std::make_unique<AreaListItem>();
    std::strncpy(item->name, rows[i].name, sizeof item->name - 1);
    for (const AreaLevelRect& r : rows[i].rects) {
      item->rects.push_back(r);
      // Bounds are inclusive: x 10 to 12 and y 4 to 5 add 3 x 2 = 6. An all-zero rectangle adds 1,
      // though the generator skips it.
      item->tileCount += (r.x1 - r.x0 + 1) * (r.y1 - r.y0 + 1);
    }
    if (!areaNameList_.empty()) areaNameList_ += ";";
    areaNameList_ += rows[i].name;
    m_areaList->push_back(std::move(item));
  }
  return true;
}

// The names stand in table order, so a name's position is the areaIndex for StartDownload. The
// pointer is good until initialize or destroy changes the string.
const char* AreaTileDownloader::GetAreaNameList() {
  if (areaNameList_.empty()) {
    QEL_LOG_LOCATED("failed, m_areaList is empty");
    return nullptr;
  }
  return areaNameList_.c_str();
}

bool AreaTileDownloader::StartDownload(int16_t areaIndex, bool skipUnusableLayers,
                                       TileDownloadStatusCallback statusCallback,
                                       TileDownloadErrorCallback errorCallback, NetworkCallback networkCallback,
                                       void* user) {
  // This comes before the checks, so a call that is then refused has ended the running download
  // too.
  stopDownload();
  const size_t count = m_areaList ? m_areaList->size() : 0;
  if (areaIndex < 0 || size_t(areaIndex) >= count) {
    QEL_LOG_LOCATED("failed, invalid area index:%d", static_cast<int>(areaIndex));
    return false;
  }
  const AreaListItem* item = (*m_areaList)[areaIndex].get();
  if (!item || layerIds_.empty() || item->tileCount == 0) {
    QEL_LOG_LOCATED("failed, pAreaListItem:%p, layerCount:%d, tileCount:%d", static_cast<const void*>(item),
                    static_cast<int>(layerIds_.size()), item ? item->tileCount : 0);
    return false;
  }
  std::vector<uint32_t> ids = layerIds_;
  // The filter may leave no id; the download then still starts and reports 200 followed by 203,
  // because its list is empty.
  if (skipUnusableLayers) {
    auto layers = config_ ? config_->getLayerConfiguration() : nullptr;
    std::vector<uint32_t> kept;
    for (uint32_t id : ids) {
      const LayerInfo* layer = layers ? layers->findLayer(id) : nullptr;
      if (layer && layer->getType() != kLayerTypeNetwork) kept.push_back(id);
    }
    ids.swap(kept);
  }
  auto notifier = std::make_shared<AreaTileDownloaderNotifier>(statusCallback, user);
  auto errorNotifier = std::make_shared<AreaTileDownloaderErrorNotifier>(errorCallback, user);
  auto network = std::make_shared<TileNetworkNotifier>();
  network->callback = networkCallback;
  network->user = user;
  network->kind = TileNetworkNotifier::kAreaDownload;
  auto generator = std::make_shared<AreaTileGenerator>(m_areaList.get(), areaIndex, std::move(ids));
  auto writer = std::make_shared<TileBulkWriter>(50);
  downloader_ = std::make_unique<TileDownloader>(config_, notifier, generator, writer);
  downloader_->setErrorNotifier(errorNotifier);
  downloader_->setNetworkNotifier(network);
  // Unthrottled, free request slots are refilled without a pause; the first failed transfer ends
  // the whole download.
  downloader_->setThrottled(false);
  downloader_->setContinueOnError(false);
  downloader_->start();
  return true;
}

void AreaTileDownloader::stopDownload() {
  if (!downloader_) return;
  downloader_->stop();
  downloader_.reset();
}

void AreaTileDownloader::destroy() {
  stopDownload();
  m_areaList.reset();
  areaNameList_.clear();
  config_.reset();
}

}  // namespace qel
