// Raw bytes of one vector tile of one layer, fetched through the engine's tile
// streaming service (the same disk cache and HTTP path as the map) without
// drawing anything. Needs a running engine.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "qel/QELExport.h"

namespace qel {

// What a loader reports: 0 the tile was loaded, 1 the load failed.
enum TileLoaderEvent : int32_t { kTileLoaderLoaded = 0, kTileLoaderFailed = 1 };

// Where the bytes come from: 1 and 2 are passed to the streaming service as
// given (a request from source 2 is never retried); any other value is
// replaced by the engine's tile disk cache mode when the loader is created.
enum TileLoaderSource : int32_t {};

// The tile's byte vector, shared by every copy of a QELTileData.
using TileDataHolder = std::shared_ptr<std::vector<uint8_t>>;

// The bytes of a loaded tile. Copies share the bytes, which live while any
// copy lives.
class QELTileData {
 public:
  // Takes ownership of the heap-allocated holder (made with new).
  explicit QELTileData(TileDataHolder& holder) : holder_(&holder) {}
  QELTileData(const QELTileData& other) : holder_(new TileDataHolder(other.shared())) {}
  QELTileData& operator=(const QELTileData& other) {
    if (this == &other) return *this;
    TileDataHolder* made = new TileDataHolder(other.shared());
    delete holder_;
    holder_ = made;
    return *this;
  }
  ~QELTileData() { delete holder_; }

  // Null for a tile without bytes.
  const uint8_t* data() const {
    const std::vector<uint8_t>* bytes = vector();
    return bytes != nullptr && !bytes->empty() ? bytes->data() : nullptr;
  }
  uint32_t dataSize() const {
    const std::vector<uint8_t>* bytes = vector();
    return bytes != nullptr ? static_cast<uint32_t>(bytes->size()) : 0;
  }

 private:
  TileDataHolder shared() const { return holder_ != nullptr ? *holder_ : TileDataHolder(); }
  const std::vector<uint8_t>* vector() const { return holder_ != nullptr ? holder_->get() : nullptr; }

  TileDataHolder* holder_;
};

// Called on the tile streaming thread with the loader's lock held:
// (kTileLoaderLoaded, the QELTileData* of the tile, valid only during the call,
// user data) or (kTileLoaderFailed, the tile error code cast to a pointer,
// user data). It must return quickly and must not call QELTile_Load,
// QELTile_SetLoaderCallback or QELTile_DestroyLoader for the same loader.
using TileLoaderCallbackFunction = void (*)(TileLoaderEvent event, void* tile, void* userData);

// False (loader untouched) until QEL_InitEngine has succeeded; otherwise a new
// loader handle for the tile (level, x, y) of the layer. Nothing is fetched yet.
// compressed: the tile bytes are zlib-compressed as a whole and are inflated
// before delivery.
QEL_API bool QELTile_CreateLoader(unsigned int layerId, unsigned char level, unsigned int x, unsigned int y,
                                  bool compressed, TileLoaderSource source, void*& loader);
// Replaces the callback; a null function makes the events go nowhere.
QEL_API bool QELTile_SetLoaderCallback(void* loader, TileLoaderCallbackFunction callback, void* userData);
// Starts the loader's one load: false when it has already made its request,
// has been destroyed, or the streaming service does not exist.
QEL_API bool QELTile_Load(void* loader);
// Cancels the load (no event follows; a running callback is waited for),
// releases the loader and frees the handle. Every handle must be destroyed.
QEL_API bool QELTile_DestroyLoader(void* loader);

}  // namespace qel
