/*
 * Carries one raster tile from a streaming download through a decode on the worker queue to
 * finished tile data. The state runs from idle through streaming and building to done or failed,
 * and a callback that finds another state than the one it belongs to is ignored. A mutex guards
 * the state, the stream and the result, because the callbacks and the decode task may run on other
 * threads. The stream and the task hold the request weakly, so neither keeps an abandoned one
 * alive.
 */
#include "MapEngine/ServiceLayer/ServiceLayerImageTileReq.h"

#include "MapEngine/ServiceLayer/RasterTileData.h"
#include "MapEngine/ServiceLayer/ServiceLayerTileData.h"
#include "MapEngine/ServiceLayer/ServiceLayerTileDataFactory.h"
#include "MapEngine/Tile/TileSourceObserver.h"
#include "MapEngine/Tile/TileStreamingManager.h"
#include "base/AsyncTaskQueues.h"
#include "base/AsyncTaskWorkerQueue.h"
#include "base/Log.h"

namespace qel {

void ServiceLayerImageTileReq::StreamingReq::onFinished(int32_t code) {
  if (auto owner = owner_.lock()) owner->onStreamFailed(code);
}

void ServiceLayerImageTileReq::StreamingReq::onData() {
  if (auto owner = owner_.lock()) owner->handleStreamFinish();
}

ServiceLayerImageTileReq::ServiceLayerImageTileReq(int32_t layerId, const TileID& tile, int32_t sourceMode,
                                                   std::shared_ptr<ServiceLayerTileFeature> feature,
                                                   std::weak_ptr<TileSourceObserver> observer)
    : layerId_(layerId), tile_(tile), sourceMode_(sourceMode), feature_(std::move(feature)), observer_(std::move(observer)) {}

ServiceLayerImageTileReq::~ServiceLayerImageTileReq() {
  if (streaming_) streaming_->cancel();
}

// Called with mutex_ held. The mutex is not recursive, so an observer must not call state(),
// takeResult() or cancel() on this request from inside its callback.
void ServiceLayerImageTileReq::notify(bool loaded) {
  if (auto observer = observer_.lock()) {
    if (loaded) {
      observer->onRequestDone();
    } else {
      observer->onRequestFailed();
    }
  }
}

void ServiceLayerImageTileReq::start() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (state_ != kTileRequestIdle) return;
  // Empty unless a shared_ptr owns the request. The stream needs this pointer to find its way
  // back, so without it the request fails at once.
  std::shared_ptr<ServiceLayerImageTileReq> self = weak_from_this().lock();
  QEL_ASSERT(self);
  TileStreamingManager* manager = TileStreamingManager::getInstance();
  if (!self || !manager) {
    state_ = kTileRequestFailed;
    notify(false);
    return;
  }
  // Stream and state are set before the hand-over, and the lock is held across it. A callback from
  // another thread waits and then finds the streaming state; a refused request is turned into a
  // failure here.
  streaming_ = std::make_shared<StreamingReq>(static_cast<uint32_t>(layerId_), tile_, sourceMode_, self);
  state_ = kTileRequestStreaming;
  if (!manager->requestTile(streaming_)) {
    streaming_.reset();
    state_ = kTileRequestFailed;
    notify(false);
  }
}

void ServiceLayerImageTileReq::cancel() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (state_ == kTileRequestStreaming && streaming_) streaming_->cancel();
  streaming_.reset();
  // Back to idle, so start() can run again. A decode already posted is not stopped, but setResult
  // drops its data while the state is not building.
  state_ = kTileRequestIdle;
}

int32_t ServiceLayerImageTileReq::state() {
  std::lock_guard<std::mutex> lock(mutex_);
  return state_;
}

std::shared_ptr<ServiceLayerTileData> ServiceLayerImageTileReq::takeResult() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Gives out a shared pointer and keeps its own, so repeated calls return the same data. It is
  // null until a build has succeeded.
  return result_;
}

void ServiceLayerImageTileReq::onStreamFailed(int32_t) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (state_ != kTileRequestStreaming) return;
  state_ = kTileRequestFailed;
  streaming_.reset();
  notify(false);
}

void ServiceLayerImageTileReq::handleStreamFinish() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (state_ != kTileRequestStreaming || !streaming_) return;
  if (streaming_->getResultCode() == 0) {
    AsyncTaskQueues* queues = getAsyncTaskQueues();
    AsyncTaskWorkerQueue* worker = queues ? queues->workerQueue() : nullptr;
    if (!worker) {
      state_ = kTileRequestFailed;
      streaming_.reset();
      notify(false);
      return;
    }
    state_ = kTileRequestBuilding;
    std::weak_ptr<ServiceLayerImageTileReq> weak = weak_from_this();
    // The task gets its own copies of what it needs and so reads no members outside the lock. If
    // the request is gone before the task starts, the tile is not decoded.
    auto bytes = streaming_->getData();
    const int32_t layerId = layerId_;
    const TileID tile = tile_;
    auto feature = feature_;
    worker->post([weak, bytes, layerId, tile, feature] {
      auto self = weak.lock();
      if (!self) return;
      std::shared_ptr<RasterTileData> raster;
      if (bytes) raster = RasterTileData::create(static_cast<uint32_t>(layerId), tile, bytes->data(), bytes->size());
      if (!raster) {
        logError("ServiceLayerImageTileReq", "failed to create RasterTileData layer=%u tile=%s",
                 static_cast<uint32_t>(layerId), tileIdToString(tile).c_str());
        self->setResult(nullptr);
        return;
      }
      self->setResult(ServiceLayerTileDataFactory::createImageTileData(feature, raster));
    });
  }
  streaming_.reset();
}

void ServiceLayerImageTileReq::setResult(std::shared_ptr<ServiceLayerTileData> data) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Takes a result in the building state alone; after cancel() the state is idle and late data is
  // discarded.
  if (state_ != kTileRequestBuilding) return;
  if (data) {
    state_ = kTileRequestDone;
    result_ = std::move(data);
    notify(true);
  } else {
    state_ = kTileRequestFailed;
    notify(false);
  }
}

}  // namespace qel
