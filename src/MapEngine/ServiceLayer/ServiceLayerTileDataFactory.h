// Turns a decoded vector tile into the render stacks of a service layer.
#pragma once

#include <memory>

namespace qel {

class ServiceLayerTileData;
class VectorTileData;
struct ServiceLayerTileFeature;

class ServiceLayerTileDataFactory {
 public:
  // Empty when the tile's layer is not in the feature's configuration. Runs on a worker thread.
  static std::shared_ptr<ServiceLayerTileData> createTileData(const std::shared_ptr<ServiceLayerTileFeature>& feature,
                                                              const std::shared_ptr<VectorTileData>& tile);
};

}  // namespace qel
