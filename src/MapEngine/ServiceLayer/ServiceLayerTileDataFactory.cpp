#include "MapEngine/ServiceLayer/ServiceLayerTileDataFactory.h"

#include "MCL/parser/ConfigurationData.h"
#include "MCL/parser/LayerConfiguration.h"
#include "MapEngine/ServiceLayer/ServiceLayerTileData.h"
#include "MapEngine/ServiceLayer/ServiceLayerTileFeature.h"
#include "MapEngine/Tile/VectorTileData.h"

namespace qel {

std::shared_ptr<ServiceLayerTileData> ServiceLayerTileDataFactory::createTileData(
    const std::shared_ptr<ServiceLayerTileFeature>& feature, const std::shared_ptr<VectorTileData>& tile) {
  if (!feature || !tile || !feature->configuration) return nullptr;
  auto layers = feature->configuration->getLayerConfiguration();
  if (!layers || !layers->findLayer(tile->layerId())) return nullptr;
  // The render stacks of each tile stack are added here by their builders.
  return std::make_shared<ServiceLayerTileData>(tile->tileId(), feature);
}

}  // namespace qel
