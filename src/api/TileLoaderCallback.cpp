#include "api/TileLoaderCallback.h"

#include <cstdint>
#include <utility>

namespace qel {

void TileLoaderCallback::onTileLoaded(std::shared_ptr<std::vector<uint8_t>>&& bytes) {
  if (function_ == nullptr) return;
  QELTileData tile(*new TileDataHolder(std::move(bytes)));
  try {
    function_(kTileLoaderLoaded, &tile, userData_);
  } catch (...) {
    // A host callback must not end the streaming thread.
  }
}

void TileLoaderCallback::onTileFailed(int32_t code) {
  if (function_ == nullptr) return;
  try {
    function_(kTileLoaderFailed, reinterpret_cast<void*>(static_cast<intptr_t>(code)), userData_);
  } catch (...) {
    // As above.
  }
}

}  // namespace qel
