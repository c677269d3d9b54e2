/*
 * Draws a layer whose points come from one data set loaded for the whole layer. updateTileData
 * runs a state machine that loads the set, retries after a failure and hands over to the base tile
 * walk once the set is there. Tile requests then cut their own points out of it on a worker queue.
 * loadState is what the frame calls go by; loaderStatus and data are what the loader's callback
 * writes, and both are guarded by mutex.
 */
#include "MapEngine/ServiceLayer/ServiceLayerCustomPOI.h"
#include "MCL/parser/CustomLayerKind.h"

#include <algorithm>

#include "MCL/parser/ConfigurationData.h"
#include "MCL/parser/LayerConfiguration.h"
#include "MCL/parser/LayerInfo.h"
#include "MCL/parser/StackInfo.h"
#include "MapEngine/CSVParser/NonTileData.h"
#include "MapEngine/MapViewEngine/MapEngineContext.h"
#include "MapEngine/MapViewEngine/QELStyleCache.h"
#include "MapEngine/MapViewEngine/ViewRenderState.h"
#include "MapEngine/Resource/RendererObserverDelegate.h"
#include "MapEngine/ServiceLayer/CustomLayerLoader.h"
#include "MapEngine/ServiceLayer/DrawPass.h"
#include "MapEngine/ServiceLayer/ServiceLayerStackPOI.h"
#include "MapEngine/ServiceLayer/ServiceLayerTileData.h"
#include "MapEngine/ServiceLayer/ServiceLayerTileDataFactory.h"
#include "MapEngine/ServiceLayer/ServiceLayerTileFeature.h"
#include "MapEngine/Tile/TileGeoFrame.h"
#include "MapEngine/Tile/TileSourceObserver.h"
#include "base/AsyncTaskMainQueue.h"
#include "base/AsyncTaskQueues.h"
#include "base/AsyncTaskWorkerQueue.h"
#include "base/Log.h"

namespace qel {
namespace {

constexpr const char* kTag = "ServiceLayerCustomPOI";
const char* const kSourcePath = "src/MapEngine/ServiceLayer/ServiceLayerCustomPOI";
// Loader flag of a package that ships its custom-layer files itself: nothing to retry.
constexpr uint32_t kPackagedCustomLayers = 0x1;
constexpr uint32_t kFlagRoadsOnly = 0x20;
// Custom layers of this kind are drawn only for this user oil type.
constexpr int32_t kEvOilType = 3;

}  // namespace

// The bounds shrink to this one point, in the same tile units as the point itself.
CustomPoiPoint::CustomPoiPoint(const Vector2<float>& local, const PropertyMap& source) {
  properties_ = source;
  points_.push_back(local);
  bounds_.extend(local.x, local.y);
}

CustomPoiTileReq::CustomPoiTileReq(const TileID& tile, std::shared_ptr<ServiceLayerTileFeature> feature,
                                   std::shared_ptr<NonTileData> data, std::weak_ptr<TileSourceObserver> observer)
    : tileId_(tile), feature_(std::move(feature)), data_(std::move(data)), observer_(std::move(observer)) {}

void CustomPoiTileReq::start() {
  int32_t idle = kTileRequestIdle;
  // The exchange lets one call through: a second start on a request that is building or has ended
  // does nothing.
  if (!state_.compare_exchange_strong(idle, kTileRequestBuilding)) return;
  AsyncTaskQueues* queues = getAsyncTaskQueues();
  AsyncTaskWorkerQueue* worker = queues ? queues->workerQueue() : nullptr;
  if (!worker) {
    logError(kTag, "no worker queue for tile %s", tileIdToString(tileId_).c_str());
    // Works because the state is already set to building; finish ignores a request in another
    // state. The tile then ends as failed instead of waiting for good.
    finish(nullptr);
    return;
  }
  // The job has its own copies of the inputs and can run after the request is gone, in which case
  // the result is dropped. The request must be owned by a shared_ptr, or the weak pointer is empty
  // and no result arrives.
  std::weak_ptr<CustomPoiTileReq> weak = weak_from_this();
  worker->post([weak, tile = tileId_, feature = feature_, data = data_] {
    std::shared_ptr<ServiceLayerTileData> built;
    try {
      built = buildTile(tile, feature, data);
    } catch (...) {
      logError(kTag, "tile %s dropped: build failed", tileIdToString(tile).c_str());
    }
    if (auto self = weak.lock()) self->finish(std::move(built));
  });
}

void CustomPoiTileReq::finish(std::shared_ptr<ServiceLayerTileData> built) {
  int32_t outcome;
  {
    std::lock_guard<std::mutex> lock(resultMutex_);
    // A result that comes when the request is no longer building is discarded, and the observer
    // isn't told.
    if (state_.load() != kTileRequestBuilding) return;
    outcome = built ? kTileRequestDone : kTileRequestFailed;
    // Stored before the state changes, so whoever sees the request done also finds its result.
    result_ = std::move(built);
    state_.store(outcome);
  }
  // Called after the lock is released, so an observer that comes back to this request can't
  // deadlock on the mutex.
  if (auto observer = observer_.lock()) {
    if (outcome == kTileRequestDone) {
      observer->onRequestDone();
    } else {
      observer->onRequestFailed();
    }
  }
}

std::shared_ptr<ServiceLayerTileData> CustomPoiTileReq::takeResult() {
  std::lock_guard<std::mutex> lock(resultMutex_);
  // The result stays in the request, so a repeated call returns the same data; before the end and
  // after a failure it is null.
  return result_;
}

// Works from its arguments alone, with no access to the request. Null makes the request end as
// failed, while a tile without matching stacks is still built and counts as done.
std::shared_ptr<ServiceLayerTileData> CustomPoiTileReq::buildTile(
    const TileID& tile, const std::shared_ptr<ServiceLayerTileFeature>& feature,
    const std::shared_ptr<NonTileData>& data) {
  if (!data || !feature || !feature->configuration) return nullptr;
  std::shared_ptr<LayerConfiguration> layers = feature->configuration->getLayerConfiguration();
  const uint32_t layerId = data->getLayerId();
  const LayerInfo* layer = layers ? layers->findLayer(layerId) : nullptr;
  if (!layer || !layer->containsTile(tile.level, tile.x, tile.y)) return nullptr;
  // Must come before the table lookup below, which uses the level as its index.
  if (tile.level >= kTileSizeLevels) return nullptr;

  auto built = std::make_shared<ServiceLayerTileData>(tile, feature);
  const TileGeoFrame frame(tile);
  const double side = tileSizeTable()[tile.level];
  const double x0 = frame.originX, y0 = frame.originY;
  // Edges included: a point on a tile edge belongs to both neighbours.
  const WorldBounds rect{std::min(x0, x0 + side), std::max(x0, x0 + side), std::max(y0, y0 + side),
                         std::min(y0, y0 + side)};
  QELStyleCache* styles = feature->styleCache.get();
  for (size_t k = 0; k < data->getStackCount(); ++k) {
    std::shared_ptr<NonTileStack> source = data->getStackAt(k);
    if (!source) continue;
    const int32_t code = source->getCode();
    std::shared_ptr<StackInfo> info = layer->findStack(static_cast<uint32_t>(code));
    if (!info) continue;
    const StackStyleType& type = info->getStyleType();
    QELStackStyle* stackStyle = styles ? styles->findStackStyle(layerId, static_cast<uint32_t>(code)) : nullptr;
    // Without a style cache every stack is skipped here, and the tile comes out empty but done.
    if (!stackStyle) continue;
    if (feature->roadsOnly && !(type.featureFlags & kFlagRoadsOnly)) continue;

    CustomPoiStack points(code, static_cast<uint8_t>(source->getGeometryType()));
    for (uint32_t index : source->query(rect)) {
      std::shared_ptr<NonTileGeometry> geometry = source->getGeometryAt(index);
      if (!geometry || geometry->getPoints().empty()) continue;
      // Just the first point of a geometry counts; further ones are ignored.
      const Vector2<double>& p = geometry->getPoints().front();
      // The subtraction is done in double and the small result narrowed to float, which keeps
      // precision that large world coordinates would lose. With x0 = 1000 and unitSize 0.5, p.x =
      // 1010 becomes 20.
      const Vector2<float> local(static_cast<float>((p.x - x0) / frame.unitSize),
                                 static_cast<float>((p.y - y0) / frame.unitSize));
      points.addFeature(std::make_shared<CustomPoiPoint>(local, geometry->getProperties()));
    }

    auto stack = std::make_unique<ServiceLayerStackCustomPOI>(built.get());
    ServiceLayerTileDataFactory::fillStackFields(*stack, POI, kPassLabels, *feature, *info,
                                                 static_cast<uint32_t>(code));
    // points is local to this pass of the loop, so the stack must not keep the pointer. A stack
    // with no points in this tile is processed and added as well.
    stack->processStack(&points, info.get(), stackStyle);
    built->addStack(std::move(stack));
    built->hideStacksOnRelease = 1;
  }
  return built;
}

ServiceLayerCustomPOI::ServiceLayerCustomPOI(MapEngineContext* context, int32_t id, const LayerInfo& layer,
                                             std::shared_ptr<TileCoverStrategy> cover)
    : ServiceLayer(context, id, layer, std::move(cover)),
      renderObserver(context ? context->getRendererObserver() : nullptr),
      customLayerKind(layer.getCustomLayerKind()) {}

ServiceLayerCustomPOI::~ServiceLayerCustomPOI() {
  // After cancel returns the loader calls nobody, so the callback never sees a dead layer.
  dropLoader();
  loadState = kNotStarted;
  std::lock_guard<std::mutex> lock(mutex);
  loaderStatus = 0;
  data.reset();
}

// A task already posted holds its own reference to the loader and may still run, so cancel is what
// silences it; reset alone wouldn't.
void ServiceLayerCustomPOI::dropLoader() {
  if (loader) loader->cancel();
  loader.reset();
}

// Replaces a load that is still under way. The callback is installed and both states are set to
// loading before the task is posted, because onLoaded expects to find that status.
void ServiceLayerCustomPOI::startLoad(const ViewPtr& view, uint32_t delayMs) {
  dropLoader();
  loader = std::make_shared<CustomLayerLoader>(static_cast<uint32_t>(layerId), createTileFeature(view));
  loader->setCallback([this](const std::shared_ptr<NonTileData>& loaded) { onLoaded(loaded); });
  loadState = kLoading;
  {
    std::lock_guard<std::mutex> lock(mutex);
    loaderStatus = kLoading;
  }
  AsyncTaskQueues* queues = getAsyncTaskQueues();
  AsyncTaskMainQueue* main = queues ? queues->mainQueue() : nullptr;
  if (!main) {
    // Nothing will run the load: the layer stays empty in its loading state.
    logError(kTag, "custom layer %d: no main task queue to load it", int(layerId));
    return;
  }
  // The task's own reference keeps the loader alive until it has run, even if the layer drops its
  // pointer meanwhile.
  std::shared_ptr<CustomLayerLoader> task = loader;
  main->post([task] { task->load(); }, delayMs);
}

// Status and data change under one lock, so a frame can't see one without the other. Null data
// means the load failed.
void ServiceLayerCustomPOI::onLoaded(const std::shared_ptr<NonTileData>& loaded) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (loaderStatus != kLoading) logAssertion(kSourcePath, "operator()", 129);
    data = loaded;
    loaderStatus = loaded ? kLoaded : kFailed;
  }
  // The redraw brings on the next updateTileData, which is where loadState follows the new status.
  if (renderObserver) renderObserver->requestRender();
}

// The base walk runs only in the loaded state, so no tile is requested before there is data to
// build it from.
bool ServiceLayerCustomPOI::updateTileData(const ViewPtr& view, int64_t now) {
  switch (loadState) {
    case kNotStarted:
      startLoad(view, 0);
      return false;
    case kLoading: {
      std::lock_guard<std::mutex> lock(mutex);
      if (loaderStatus == kFailed) {
        loadState = kFailed;
        loader.reset();
        return false;
      }
      if (loaderStatus == kLoaded) {
        if (!data) logAssertion(kSourcePath, "updateTileData", 88);
        loadState = data ? kLoaded : kFailed;
        loader.reset();
        // Reports a change without walking the tiles; the walk starts with the next call.
        return data != nullptr;
      }
      return false;
    }
    case kLoaded: {
      bool present;
      {
        std::lock_guard<std::mutex> lock(mutex);
        present = data != nullptr;
      }
      if (!present) logAssertion(kSourcePath, "updateTileData", 76);
      return ServiceLayer::updateTileData(view, now);
    }
    // A packaged layer stays empty until clearCache resets it. Otherwise startLoad moves the state
    // to loading at once, so later frames wait for the delayed load instead of starting more.
    case kFailed: {
      std::shared_ptr<ConfigurationData> configuration = engineContext ? engineContext->getConfiguration() : nullptr;
      if (configuration && (configuration->getFlags() & kPackagedCustomLayers)) return false;
      startLoad(view, kRetryDelayMs);
      return false;
    }
    default:
      return false;
  }
}

void ServiceLayerCustomPOI::clearCache() {
  // The loader goes first, so that a late callback can't bring the old data back after the reset.
  // The next updateTileData then loads from the start.
  dropLoader();
  loadState = kNotStarted;
  {
    std::lock_guard<std::mutex> lock(mutex);
    loaderStatus = 0;
    data.reset();
  }
  ServiceLayer::clearCache();
}

void ServiceLayerCustomPOI::collectDrawStacks(const ViewPtr& view, StackList& out) {
  if (customLayerKind == kCustomLayerEv) {
    ViewRenderState* state = engineContext ? engineContext->getRenderState() : nullptr;
    // Without a render state the layer is hidden as well.
    if (!state || state->userOilType != kEvOilType) return;
  }
  // After clearCache the base class still holds current tiles; this keeps them from being drawn
  // until the new load is in.
  if (loadState != kLoaded) return;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (!data) return;
  }
  ServiceLayer::collectDrawStacks(view, out);
}

std::shared_ptr<ServiceLayerTileReqBase> ServiceLayerCustomPOI::createTileRequest(const ViewPtr& view,
                                                                                  const TileID& tile) {
  std::shared_ptr<NonTileData> loaded;
  {
    std::lock_guard<std::mutex> lock(mutex);
    // The request gets its own reference, so clearCache can drop the set while a tile is being
    // built from it. If it is null here, the request ends as failed.
    loaded = data;
  }
  std::weak_ptr<TileSourceObserver> observer = tileSourceObserver;
  return std::make_shared<CustomPoiTileReq>(tile, createTileFeature(view), std::move(loaded), std::move(observer));
}

}  // namespace qel
