/*
 * Describes one tile fetch to the HTTP client: the constructor fills the URL and request options
 * from the configuration, and the two callbacks pass the outcome to the TileDownloader. That is
 * held as a bare pointer, so the downloader must outlive the client using the request.
 */
#include "MapEngine/TileDownloader/TileRequestHandle.h"

#include "MCL/parser/ConfigurationData.h"
#include "MCL/parser/LayerConfiguration.h"
#include "MCL/parser/LayerInfo.h"
#include "MCL/parser/TileUrlTemplate.h"
#include "MapEngine/TileDownloader/TileDownloader.h"

namespace qel {

namespace {
constexpr size_t kMaxUrlLength = 1023;
}

TileRequestHandle::TileRequestHandle(TileDownloader* downloader, const TileDownloadItem& item, int64_t lastModified)
    : downloader_(downloader), item_(item) {
  const auto& config = downloader->configuration();
  auto layers = config ? config->getLayerConfiguration() : nullptr;
  // url is left unset when the configuration, the layer or its template is missing.
  if (const LayerInfo* layer = layers ? layers->findLayer(item.layerId) : nullptr) {
    if (!layer->getTileUrlTemplate().empty()) {
      url = fillTileUrlTemplate(layer->getTileUrlTemplate(), item.tile.level, item.tile.x, item.tile.y);
      if (url.size() > kMaxUrlLength) url.resize(kMaxUrlLength);
    }
  }
  // Zero asks for the tile unconditionally; another value, the time of a stale copy, lets the
  // server answer 304 without a body.
  if (lastModified != 0) ifModifiedSince = lastModified;
  // Certificates are always checked; the configuration may name the CA file.
  verifyPeer = true;
  verifyHost = true;
  if (config) caFile = config->getLoaderOptions().caCertFile;
  lowSpeedLimit = 100;
  lowSpeedTime = 5;
}

TileRequestHandle::~TileRequestHandle() = default;

void TileRequestHandle::onComplete(bool ok, int32_t status) { downloader_->onRequestComplete(this, ok, status); }

void TileRequestHandle::onReport(bool ok, const std::string& reportUrl, int64_t reportLength, int32_t) {
  downloader_->onRequestReport(ok, reportUrl, reportLength);
}

}  // namespace qel
