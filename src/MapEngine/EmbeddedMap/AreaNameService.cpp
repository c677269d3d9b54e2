/*
 * Finds the name for a world point by choosing its level 13 tile, decoding that tile and asking
 * it. A few decoded tiles are kept in order of last use, and lastTile_ points to the front one, so
 * that nearby points need no search.
 */
#include "MapEngine/EmbeddedMap/AreaNameService.h"

#include <cmath>

#include "MCL/parser/ConfigurationData.h"

namespace qel {
namespace {

uint32_t saturatedIndex(double q) {
  // Clamps at both ends because converting an out-of-range double to uint32_t is undefined; -0.5
  // gives 0.
  q = std::floor(q);
  if (!(q > 0)) return 0;  // also NaN
  if (q >= 4294967295.0) return 4294967295u;
  return uint32_t(q);
}

}  // namespace

AreaNameService::~AreaNameService() { close(); }

TileID AreaNameService::tileForPoint(double x, double y) {
  const double size = tileSizeTable()[13];
  // Rows count downward from the top edge, where y equals kWorldHalfExtent and the row is 0.
  return TileID(13, saturatedIndex((x + kWorldHalfExtent) / size), saturatedIndex((kWorldHalfExtent - y) / size));
}

bool AreaNameService::open(const ConfigurationData& configuration) {
  return openPath(configuration.findResourcePackage("ADMIN_BOUNDARY", "ADMIN_BOUNDARY"));
}

bool AreaNameService::openPath(const std::string& path) {
  if (path.empty()) return false;
  auto reader = std::make_unique<EmbeddedMapDB>(0);
  if (!reader->open(path)) return false;
  // Replaced only after a successful open, so a failure keeps the current reader.
  reader_ = std::move(reader);
  return true;
}

bool AreaNameService::close() {
  tileCache_.clear();
  // Points into tileCache_, so it must be reset along with it.
  lastTile_ = nullptr;
  reader_.reset();
  return true;
}

bool AreaNameService::getAreaName(double x, double y, std::string& name) {
  const TileID tile = tileForPoint(x, y);
  if (!lastTile_ || lastTile_->frame().tileId != tile) {
    auto it = tileCache_.begin();
    while (it != tileCache_.end() && (*it)->frame().tileId != tile) ++it;
    if (it != tileCache_.end()) {
      tileCache_.splice(tileCache_.begin(), tileCache_, it);
    } else {
      if (!reader_) return false;
      std::vector<uint8_t> bytes;
      // A tile that cannot be read is not cached, and the next query for it goes to the database
      // again.
      if (reader_->read(tile, bytes) != 0) return false;
      auto decoded = std::make_unique<AddressTile>(tile);
      // Kept whether or not it decodes fully, so a bad tile is not read again.
      decoded->buildAddressTile(bytes.data(), bytes.size());
      if (tileCache_.size() >= kCachedTiles) tileCache_.pop_back();
      tileCache_.push_front(std::move(decoded));
    }
    lastTile_ = tileCache_.front().get();
  }
  lastTile_->findAreaName(x, y, name);
  return true;
}

}  // namespace qel
