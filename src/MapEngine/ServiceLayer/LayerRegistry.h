// The layer ids a view knows; the layer subsystem fills it.
#pragma once

#include <cstdint>
#include <memory>
#include <set>

namespace qel {

class LayerRegistry {
 public:
  std::set<uint32_t> layerIds;
};

std::unique_ptr<LayerRegistry> initLayerRegistry();
void destroyLayerRegistry(std::unique_ptr<LayerRegistry>& registry);

}  // namespace qel
