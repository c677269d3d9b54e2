// A parsed tile layer: its stacks of features.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "MapEngine/Tile/TileID.h"
#include "MapEngine/Tile/TileStack.h"

namespace qel {

class TileData {
 public:
  virtual ~TileData() = default;
  virtual uint32_t layerId() const = 0;
  virtual TileID tileId() const = 0;
  virtual size_t stackCount() const = 0;
  // No range check: index must be below stackCount().
  virtual const std::shared_ptr<TileStack>& stackAt(size_t index) const = 0;
};

}  // namespace qel
