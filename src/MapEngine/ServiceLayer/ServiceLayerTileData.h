// The render stacks built from one tile, with the tile's placement.
#pragma once

#include <memory>
#include <vector>

#include "MapEngine/Tile/TileGeoFrame.h"
#include "MapEngine/Tile/TileID.h"

namespace qel {

class MapEngineContext;
class ServiceLayerStackData;
class ViewContext;
struct ServiceLayerTileFeature;

// Told by a tile data about changes of its content.
class ServiceLayerTileDataListener {
 public:
  virtual ~ServiceLayerTileDataListener() = default;
};

class ServiceLayerTileData {
 public:
  explicit ServiceLayerTileData(const TileID& tile);
  ServiceLayerTileData(const TileID& tile, std::shared_ptr<ServiceLayerTileFeature> feature);
  ~ServiceLayerTileData();
  ServiceLayerTileData(const ServiceLayerTileData&) = delete;
  ServiceLayerTileData& operator=(const ServiceLayerTileData&) = delete;

  void attach(ServiceLayerTileDataListener* listener, MapEngineContext* engineContext);
  void prepareStacks(ViewContext* viewContext);
  // Hides every stack when the tile holds stacks that must disappear with it.
  void releaseStacks();
  void updateModelMatrix(ViewContext* viewContext);
  void addStack(std::unique_ptr<ServiceLayerStackData> stack);

  const TileID tileId;
  const TileGeoFrame geoFrame;
  std::vector<std::unique_ptr<ServiceLayerStackData>> stacks;
  std::vector<ServiceLayerStackData*> visibleStacks;
  uint8_t hideStacksOnRelease = 0;
  uint8_t matrixDirty = 1;
  uint8_t prepared = 0;
  std::shared_ptr<ServiceLayerTileFeature> feature;
  MapEngineContext* engineContext = nullptr;
  ServiceLayerTileDataListener* listener = nullptr;
  float modelMatrix[16];
};

}  // namespace qel
