/*
 * Chooses which image tiles a view shows and at which levels, and creates the requests for them.
 * The cover's update() rebuilds its tile list when the raster level or the visible bounds change,
 * and swaps distant tiles for coarser ones when the map is tilted. From that list
 * onTileCoverUpdated() derives coarser tiles to prefetch, and collectDrawStacks() hands the stacks
 * of the current tiles to the frame.
 */
#include "MapEngine/ServiceLayer/ImageOverlayServiceLayer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <unordered_set>

#include "MapEngine/MapViewEngine/CameraState.h"
#include "MapEngine/MapViewEngine/ViewContext.h"
#include "MapEngine/ServiceLayer/Camera.h"
#include "MapEngine/ServiceLayer/ServiceLayerImageTileReq.h"
#include "MapEngine/ServiceLayer/ServiceLayerStackData.h"
#include "MapEngine/Tile/ServiceLayerTileCacheData.h"
#include "MapEngine/Tile/TileZoom.h"

namespace qel {

namespace {
// Floors a tile coordinate and clamps it to the range of uint32_t, since converting a double
// outside that range is undefined. The negated comparison also sends NaN to 0. So -0.3 gives 0 and
// 5.9 gives 5.
uint32_t index(double v) {
  const double f = std::floor(v);
  if (!(f > 0.0)) return 0;
  if (f >= 4294967295.0) return 4294967295u;
  return static_cast<uint32_t>(f);
}
}  // namespace

ImageOverlayTileCover::ImageOverlayTileCover(std::shared_ptr<TileZoom> zoom, uint64_t maxTiles)
    : SimpleTileCover(maxTiles), zoom_(std::move(zoom)) {}

bool ImageOverlayTileCover::update(const std::shared_ptr<ViewContext>& view) {
  if (!view || !zoom_) return false;
  Camera& camera = view->getCamera();
  const uint8_t R = camera.getState().getRasterLevel();
  const double* B = view->getVisibleBounds();
  if (R == lastRasterLevel_ && std::equal(B, B + 4, box_)) return false;
  lastRasterLevel_ = R;
  std::copy(B, B + 4, box_);
  const uint8_t D = zoom_->dataLevel(std::min<uint8_t>(R, TileZoom::kViewLevels - 1));
  level_ = D;
  // D indexes the tile size table below, so a level beyond its end gives an empty cover, which
  // still counts as a change.
  if (D >= kTileSizeLevels) {
    tiles_.clear();
    return true;
  }
  const double s = tileSizeTable()[D];
  const double H = kWorldHalfExtent;
  // Columns count up from -H and rows count down from +H. With a tile size of H / 4, x = 0 falls
  // in column 4 and y = H / 2 in row 2.
  std::vector<TileID> listed = computeTileRange(camera, D, index((B[0] + H) / s), index((H - B[2]) / s),
                                                index((B[1] + H) / s), index((H - B[3]) / s), maxTiles_);
  if (D >= 11 && camera.getState().getTilt() > 0.0f) {
    const Vector2<double>& c = camera.getState().getCenter();
    const int64_t cx = index((c.x + H) / s), cy = index((H - c.y) / s);
    std::unordered_set<TileID> set;
    for (const TileID& t : listed) {
      const int64_t d = std::llabs(int64_t(t.x) - cx) + std::llabs(int64_t(t.y) - cy);
      // The distance is columns plus rows from the centre tile. Below 4 a tile keeps level D, at 4
      // or 5 it asks for D - 1 and beyond that for D - 2. Several tiles can share one coarser
      // tile, so the set drops the duplicates.
      if (d < 4) {
        set.insert(t);
      } else {
        const uint8_t level = zoom_->dataLevel(d <= 5 ? D - 1 : D - 2);
        set.insert(BackgroundServiceLayer::tileAtLevel(t, std::min(level, D)));
      }
    }
    tiles_.assign(set.begin(), set.end());
  } else {
    tiles_ = std::move(listed);
  }
  return true;
}

ImageOverlayServiceLayer::ImageOverlayServiceLayer(MapEngineContext* context, int32_t id, const LayerInfo& layer,
                                                   std::shared_ptr<TileCoverStrategy> cover, std::shared_ptr<TileZoom> z)
    : BackgroundServiceLayer(context, id, layer, std::move(cover), std::move(z)) {}

void ImageOverlayServiceLayer::collectDrawStacks(const ViewPtr&, StackList& out) {
  for (auto& it : currentTiles) {
    auto data = it.second->getDataOrPlaceholder();
    if (!data) continue;
    data->visibleStacks.clear();
    for (auto& stack : data->stacks) {
      if (!stack) continue;
      out.push_back(stack.get());
      data->visibleStacks.push_back(stack.get());
    }
  }
}

std::shared_ptr<ServiceLayerTileReqBase> ImageOverlayServiceLayer::createTileRequest(const ViewPtr& view,
                                                                                     const TileID& tile) {
  std::weak_ptr<TileSourceObserver> observer = tileSourceObserver;
  return std::make_shared<ServiceLayerImageTileReq>(layerId, tile, getTileSourceMode(view), createTileFeature(view),
                                                    std::move(observer));
}

void ImageOverlayServiceLayer::onTileCoverUpdated(const ViewPtr&) {
  prefetchList.clear();
  if (!tileCover || !zoom) return;
  const uint8_t V = tileCover->level();
  // Level 12 is the lowest that prefetches; at V = 15 the wanted level is the data level for 11.
  // Tiles that the tilt has already made coarser than V are passed over below.
  if (V <= 11 || V >= TileZoom::kViewLevels) return;
  const uint8_t P = zoom->dataLevel(V - 4);
  if (P == V) return;
  std::unordered_set<TileID> set;
  for (const TileID& t : tileCover->tiles()) {
    if (t.level == V && P < V) set.insert(tileAtLevel(t, P));
  }
  prefetchList.assign(set.begin(), set.end());
}

}  // namespace qel
