// What a service layer asks a tile build for: its layer type, view settings
// copied at request time and the shared configuration and style.
#pragma once

#include <cstdint>
#include <memory>

namespace qel {

class BdaPattern;
class ConfigurationData;
class QELStyleCache;

struct ServiceLayerTileFeature {
  uint32_t layerType = 0;  // 1: vector map layer (parsed tiles are cached), 5: 3D landmark layer
  int32_t layerIndex = 0;
  uint8_t showLandmarks = 0;
  uint8_t roadsOnly = 0;
  uint8_t buildingShading = 0;
  float buildingHeight = 1.0f;
  uint32_t buildingFilterMode = 0;
  std::shared_ptr<ConfigurationData> configuration;
  std::shared_ptr<QELStyleCache> styleCache;
  std::shared_ptr<BdaPattern> bdaPattern;
};

}  // namespace qel
