/*
 * Takes one tile from idle through requesting to ready or failed. startRequest() starts the
 * request, and pollRequest() has to be called until it picks up the outcome and passes loaded data
 * to the listener. A tile that stops being wanted has its running request cancelled or its loaded
 * stacks released. There is no lock, so calls on one record must not overlap.
 */
#include "MapEngine/Tile/ServiceLayerTileCacheData.h"

#include "MapEngine/ServiceLayer/DrawPass.h"
#include "MapEngine/ServiceLayer/ServiceLayerStackData.h"
#include "MapEngine/ServiceLayer/ServiceLayerTileData.h"
#include "MapEngine/Tile/ServiceLayerTileReqBase.h"

namespace qel {

ServiceLayerTileCacheData::ServiceLayerTileCacheData(const TileID& tile) : tile_(tile) {}

ServiceLayerTileCacheData::~ServiceLayerTileCacheData() {
  if (loadState_ == kRequesting && request_) request_->cancel();
}

void ServiceLayerTileCacheData::startRequest(std::shared_ptr<ServiceLayerTileReqBase>&& request) {
  if (loadState_ != kIdle) return;
  request_ = std::move(request);
  // A null request counts as an immediate failure, not as a tile still waiting to start.
  if (!request_) {
    loadState_ = kFailed;
    return;
  }
  loadState_ = kRequesting;
  request_->start();
}

bool ServiceLayerTileCacheData::pollRequest() {
  if (loadState_ != kRequesting || !request_) return false;
  const int32_t state = request_->state();
  if (state == kTileRequestFailed) {
    loadState_ = kFailed;
  } else if (state == kTileRequestDone) {
    loadState_ = kReady;
    data_ = request_->takeResult();
    // The state is already kReady and data_ is set, so a listener that looks at the record sees
    // the finished tile.
    if (listener_) listener_(data_);
  } else {
    return false;
  }
  request_.reset();
  return true;
}

void ServiceLayerTileCacheData::cancelRequest() {
  if (loadState_ != kRequesting) return;
  if (request_) request_->cancel();
  request_.reset();
  loadState_ = kIdle;
}

void ServiceLayerTileCacheData::setWanted(bool wanted) {
  if (wanted == wanted_) return;
  wanted_ = wanted;
  if (wanted) return;
  if (loadState_ == kReady && data_) {
    // Only the stacks are let go; data_ and the ready state stay.
    data_->releaseStacks();
  } else if (loadState_ == kRequesting) {
    cancelRequest();
  }
}

std::shared_ptr<ServiceLayerTileData> ServiceLayerTileCacheData::createPlaceholderData(float value) {
  // The value matters only when the placeholder is built: later calls return the existing one
  // unchanged until dropPlaceholderData().
  if (!placeholder_) {
    placeholder_ = std::make_shared<ServiceLayerTileData>(tile_);
    auto stack = std::make_unique<ServiceLayerStackData>(placeholder_.get());
    stack->setRenderKind(1);
    stack->stackCode = -1;
    stack->priority = -1;
    stack->setPassKind(kPassImageTiles);
    stack->textureRepeat = value;
    placeholder_->addStack(std::move(stack));
  }
  return placeholder_;
}

}  // namespace qel
