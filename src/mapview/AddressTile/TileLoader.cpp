/*
 * Carries one tile request between the streaming manager and a listener. load() queues a request
 * that knows its loader weakly; the request's callbacks lock that reference and end in onFailed or
 * onLoaded. One mutex guards the listener, the request and the destroyed flag, and it stays held
 * while the listener runs. destroy() therefore waits for a running callback, and a listener must
 * not call back into the locking methods of the same loader.
 */
#include "mapview/AddressTile/TileLoader.h"

#include "MapEngine/Tile/TileSourceDefault.h"
#include "MapEngine/Tile/TileStreamingManager.h"
#include "mapview/AddressTile/TileLoaderReq.h"
#include "qel/TileDBMode.h"

namespace qel {

std::shared_ptr<TileLoader> TileLoader::create(uint32_t layerId, uint8_t level, uint32_t x, uint32_t y,
                                               int32_t source, bool compressed) {
  int32_t mode = source;
  // The fallback is read once, at creation, so a later change of the default does not affect this
  // loader.
  if (source != kTileDBCacheAndNetwork && source != kTileDBOfflineOnly) mode = defaultTileSourceMode();
  return std::make_shared<TileLoader>(layerId, level, x, y, mode, compressed);
}

TileLoader::TileLoader(uint32_t id, uint8_t level, uint32_t x, uint32_t y, int32_t mode, bool zipped)
    : layerId(id), tile(level, x, y), compressed(zipped), sourceMode(mode) {}

TileLoader::~TileLoader() = default;

void TileLoader::setListener(std::shared_ptr<TileLoaderListener> l) {
  std::lock_guard<std::mutex> lock(mutex);
  listener = std::move(l);
}

bool TileLoader::load() {
  std::lock_guard<std::mutex> lock(mutex);
  TileStreamingManager* streaming = TileStreamingManager::getInstance();
  // request is not reset after a result, so even a failed load cannot be repeated on this loader.
  if (request || destroyed || !streaming) return false;
  std::weak_ptr<TileLoader> self = weak_from_this();
  // Expired when no shared_ptr owns this loader; a request made then could never report back.
  if (self.expired()) return false;
  request = std::make_shared<TileLoaderReq>(layerId, tile, sourceMode, compressed, self);
  streaming->requestTile(request);
  return true;
}

void TileLoader::destroy() {
  std::lock_guard<std::mutex> lock(mutex);
  if (destroyed) return;
  destroyed = true;
  if (request) request->cancel();
}

void TileLoader::onFailed(int32_t code) {
  std::lock_guard<std::mutex> lock(mutex);
  if (!destroyed && listener) listener->onTileFailed(code);
}

void TileLoader::onLoaded(const TileLoaderReq& req) {
  std::lock_guard<std::mutex> lock(mutex);
  if (destroyed || req.getResultCode() != 0 || !listener) return;
  std::shared_ptr<TileBytes> bytes = req.getData();
  // The listener gets its own copy, so changing it leaves the request's data alone. Missing data
  // becomes an empty vector, which still counts as loaded.
  auto copy = std::make_shared<std::vector<uint8_t>>(bytes ? *bytes : std::vector<uint8_t>());
  listener->onTileLoaded(std::move(copy));
}

TileLoaderReq::TileLoaderReq(uint32_t layerId, const TileID& tile, int32_t sourceMode, bool compressed,
                             std::weak_ptr<TileLoader> owner)
    : TileStreamingRequest(layerId, tile, sourceMode, compressed), loader(std::move(owner)) {}

bool TileLoaderReq::shouldRetry(int32_t code, uint32_t* delayMs) {
  // The base rule is asked first, so its refusal stands and the delay is its own. A retry count of
  // 3 still passes here; 4 does not.
  return TileStreamingRequest::shouldRetry(code, delayMs) && getRetryCount() < kMaxAttempts;
}

void TileLoaderReq::onFinished(int32_t code) {
  // lock() keeps the loader alive during the callback; if it is already gone, the result is
  // dropped.
  if (std::shared_ptr<TileLoader> owner = loader.lock()) owner->onFailed(code);
}

void TileLoaderReq::onData() {
  if (std::shared_ptr<TileLoader> owner = loader.lock()) owner->onLoaded(*this);
}

}  // namespace qel
