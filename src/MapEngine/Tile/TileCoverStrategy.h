// How a map layer learns which tiles the view needs.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "MapEngine/Tile/TileID.h"

namespace qel {

class ViewContext;

class TileCoverStrategy {
 public:
  virtual ~TileCoverStrategy() = default;
  // Recomputes the list from the view; true when it was rebuilt.
  virtual bool update(const std::shared_ptr<ViewContext>& view) = 0;
  virtual const std::vector<TileID>& tiles() const = 0;
  virtual uint8_t level() const = 0;
};

}  // namespace qel
