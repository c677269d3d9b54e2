/*
 * Turns a tile request into built layer data by streaming, parsing and building, with every state
 * change made under one mutex. start() goes straight to building when the shared cache holds the
 * parsed tile; otherwise it streams the bytes first. Parsing and building run as worker tasks that
 * hold the request weakly and carry the generation they began with, so late results are dropped
 * after a cancel. The observer is told of the end, and the outcome is read through state() and
 * takeResult().
 */
#include "MapEngine/Tile/ServiceLayerTileReq.h"

#include "MCL/parser/ConfigurationData.h"
#include "MCL/parser/LayerConfiguration.h"
#include "MCL/parser/LayerInfo.h"
#include "MCL/parser/LayerType.h"
#include "MapEngine/ServiceLayer/ServiceLayerTileData.h"
#include "MapEngine/ServiceLayer/ServiceLayerTileFeature.h"
#include "MapEngine/Tile/TileSourceObserver.h"
#include "MapEngine/Tile/TileStreamingManager.h"
#include "MapEngine/Tile/VectorTileData.h"
#include "MapEngine/Util/TriangulationRequest.h"
#include "base/AsyncTaskQueues.h"
#include "base/AsyncTaskWorkerQueue.h"
#include "base/Log.h"

namespace qel {

namespace {

constexpr const char* kTag = "ServiceLayerTileReq";

// False when there is no worker queue to run the task.
bool postToWorker(std::function<void()> task) {
  AsyncTaskQueues* queues = getAsyncTaskQueues();
  AsyncTaskWorkerQueue* worker = queues ? queues->workerQueue() : nullptr;
  if (!worker) return false;
  worker->post(std::move(task));
  return true;
}

}  // namespace

ServiceLayerTileReq::StreamingReq::StreamingReq(uint32_t layerId, const TileID& tile, int32_t sourceMode,
                                                std::weak_ptr<ServiceLayerTileReq> owner)
    : TileStreamingRequest(layerId, tile, sourceMode, true), owner_(std::move(owner)) {}

// The owner holds this request strongly, so the way back is weak: a cycle would keep both alive,
// and a callback after the owner is gone does nothing.
void ServiceLayerTileReq::StreamingReq::onFinished(int32_t code) {
  if (auto owner = owner_.lock()) owner->onStreamFailed(this, code);
}

void ServiceLayerTileReq::StreamingReq::onData() {
  if (auto owner = owner_.lock()) owner->handleStreamFinish(this);
}

// A null feature is replaced by a default one, so the other methods use feature_ without a check.
ServiceLayerTileReq::ServiceLayerTileReq(uint32_t layerId, const TileID& tile, int32_t sourceMode,
                                         std::shared_ptr<ServiceLayerTileFeature>&& feature,
                                         std::weak_ptr<TileSourceObserver>&& observer, TileDataBuilder build)
    : layerId_(layerId),
      tile_(tile),
      sourceMode_(sourceMode),
      feature_(feature ? std::move(feature) : std::make_shared<ServiceLayerTileFeature>()),
      observer_(std::move(observer)),
      build_(std::move(build)) {}

ServiceLayerTileReq::~ServiceLayerTileReq() {
  if (streaming_) streaming_->cancel();
  if (parseJob_) parseJob_->cancel();
}

bool ServiceLayerTileReq::cachesParsedTiles() const { return feature_->layerType == kLayerTypeLandscape; }

// The layer version is part of the key, so a tile parsed under one version is not found under
// another. Without a configuration, the identifier and version keep their defaults.
ServiceTileKey ServiceLayerTileReq::cacheKey(const TileID& tile) const {
  ServiceTileKey key;
  key.layerId = layerId_;
  key.tile = tile;
  if (const auto& config = feature_->configuration) {
    key.identifier = config->getLoaderOptions().identifier;
    auto layers = config->getLayerConfiguration();
    if (const LayerInfo* layer = layers ? layers->findLayer(layerId_) : nullptr) key.layerVersion = layer->getVersion();
  }
  return key;
}

// The caller holds mutex_, and the observer is called under it. It must not call back into
// state(), cancel() or takeResult() on the same thread, since the mutex is not recursive.
void ServiceLayerTileReq::failLocked() {
  state_ = kTileRequestFailed;
  if (auto observer = observer_.lock()) observer->onRequestFailed();
}

void ServiceLayerTileReq::start() {
  std::lock_guard<std::mutex> lock(mutex_);
  // A finished or failed request runs again only after cancel() has put it back to idle.
  if (state_ != kTileRequestIdle) return;
  if (cachesParsedTiles()) {
    if (auto cached = getServiceTileLruCache().get(cacheKey(tile_))) {
      // Set before the call, because requestServiceTile() changes it to failed when the task
      // cannot be posted.
      state_ = kTileRequestBuilding;
      requestServiceTile(std::move(cached), true);
      return;
    }
  }
  std::shared_ptr<ServiceLayerTileReq> self = weak_from_this().lock();
  if (!self) return;  // not made as a shared object
  TileStreamingManager* manager = TileStreamingManager::getInstance();
  if (!manager) return;
  streaming_ = std::make_shared<StreamingReq>(layerId_, tile_, sourceMode_, self);
  state_ = kTileRequestStreaming;
  if (!manager->requestTile(streaming_)) {
    // The manager is stopped: nothing will ever answer.
    streaming_.reset();
    failLocked();
  }
}

void ServiceLayerTileReq::onStreamFailed(const StreamingReq* streaming, int32_t) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The pointer comparison rejects a callback from an earlier streaming request that was cancelled
  // and replaced by a new one.
  if (state_ != kTileRequestStreaming || streaming_.get() != streaming) return;
  streaming_.reset();
  failLocked();
}

void ServiceLayerTileReq::handleStreamFinish(const StreamingReq* streaming) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (state_ != kTileRequestStreaming || !streaming_ || streaming_.get() != streaming) return;
  if (streaming_->getResultCode() == 0) {
    auto job = std::make_shared<TriangulationRequest>(static_cast<int32_t>(layerId_), tile_, streaming_->getData());
    // A weak reference keeps a queued task from prolonging the request's life; the job itself is
    // shared, so its bytes last until the task ends.
    std::weak_ptr<ServiceLayerTileReq> weak = weak_from_this();
    const uint64_t generation = generation_;
    const bool posted = postToWorker([weak, job, generation] {
      // Runs on the worker without mutex_. Cancellation is checked once, before parsing; a later
      // cancel is caught in onTileParsed().
      if (job->isCancelled()) {
        job->setStatus(TriangulationRequest::kCancelled);
      } else if (job->bytes() && !job->bytes()->empty()) {
        std::shared_ptr<VectorTileData> parsed;
        // An exception leaves parsed null, which becomes a failed status instead of escaping into
        // the worker queue.
        try {
          parsed = VectorTileData::parse(static_cast<uint32_t>(job->layerId()), *job->tileId(), job->bytes()->data(),
                                         job->bytes()->size());
        } catch (...) {
          logError(kTag, "tile %s dropped: parse failed", tileIdToString(*job->tileId()).c_str());
        }
        job->setStatus(parsed ? TriangulationRequest::kNotFailed : TriangulationRequest::kFailed);
        job->setResult(std::move(parsed));
      } else {
        job->setStatus(TriangulationRequest::kFailed);
      }
      if (auto self = weak.lock()) self->onTileParsed(generation, job);
    });
    if (posted) {
      // mutex_ is still held, so a worker that finishes early waits in onTileParsed() until the
      // state and parseJob_ are in place.
      state_ = kTileRequestParsing;
      parseJob_ = std::move(job);
    } else {
      logError(kTag, "no worker queue for tile %s", tileIdToString(tile_).c_str());
      streaming_.reset();
      failLocked();
      return;
    }
  }
  streaming_.reset();
}

void ServiceLayerTileReq::onTileParsed(uint64_t generation, const std::shared_ptr<TriangulationRequest>& job) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Example: a job posted at generation 0 is cancelled, which raises generation_ to 1, and the
  // request is started again. When the old job reports 0, it is ignored even if the new run is
  // parsing too.
  if (state_ != kTileRequestParsing || generation != generation_ || parseJob_ != job) return;
  parseJob_.reset();
  if (job->status() != TriangulationRequest::kNotFailed || !job->result()) {
    failLocked();
    return;
  }
  state_ = kTileRequestBuilding;
  requestServiceTile(job->result(), false);
}

// Called with mutex_ held and the state already set to building. The task itself runs unlocked and
// takes the mutex again only in setServiceTileData().
void ServiceLayerTileReq::requestServiceTile(std::shared_ptr<TileData> tile, bool fromCache) {
  std::weak_ptr<ServiceLayerTileReq> weak = weak_from_this();
  const uint64_t generation = generation_;
  const bool posted = postToWorker([weak, tile, fromCache, generation] {
    auto self = weak.lock();
    if (!self) return;
    auto vector = std::dynamic_pointer_cast<VectorTileData>(tile);
    std::shared_ptr<ServiceLayerTileData> built;
    try {
      // Read without the lock: no method reassigns build_ or feature_ after construction. With no
      // builder, built stays null and the request fails.
      if (self->build_) built = self->build_(self->feature_, vector);
    } catch (...) {
      logError(kTag, "tile %s dropped: build failed", tileIdToString(self->tile_).c_str());
    }
    // Only a tile that also built successfully is cached. One that came from the cache was already
    // moved to the front by get(), so it is not put again.
    if (built && !fromCache && self->cachesParsedTiles())
      getServiceTileLruCache().put(self->cacheKey(vector->tileId()), tile);
    self->setServiceTileData(generation, std::move(built));
  });
  if (!posted) {
    logError(kTag, "no worker queue for tile %s", tileIdToString(tile_).c_str());
    failLocked();
  }
}

void ServiceLayerTileReq::setServiceTileData(uint64_t generation, std::shared_ptr<ServiceLayerTileData> data) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (state_ != kTileRequestBuilding || generation != generation_) return;
  if (!data) {
    failLocked();
    return;
  }
  state_ = kTileRequestDone;
  result_ = std::move(data);
  if (auto observer = observer_.lock()) observer->onRequestDone();
}

// Works in every state and leaves the request ready for another start(). A build task cannot be
// stopped, so raising the generation is what makes its result be dropped.
void ServiceLayerTileReq::cancel() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (state_ == kTileRequestParsing && parseJob_) parseJob_->cancel();
  if (state_ == kTileRequestStreaming && streaming_) streaming_->cancel();
  parseJob_.reset();
  streaming_.reset();
  state_ = kTileRequestIdle;
  ++generation_;
}

int32_t ServiceLayerTileReq::state() {
  std::lock_guard<std::mutex> lock(mutex_);
  return state_;
}

std::shared_ptr<ServiceLayerTileData> ServiceLayerTileReq::takeResult() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Hands out a shared reference and keeps its own, so repeated calls return the same data; null
  // until a build has succeeded.
  return result_;
}

}  // namespace qel
