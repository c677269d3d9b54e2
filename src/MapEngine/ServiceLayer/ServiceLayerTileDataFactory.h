// Turns a decoded vector tile into the render stacks of a service layer.
#pragma once

#include <cstdint>
#include <memory>

namespace qel {

class RasterTileData;
class ServiceLayerStackData;
class StackInfo;
class ServiceLayerTileData;
class VectorTileData;
struct ServiceLayerTileFeature;

// Which render stack a tile stack becomes.
enum class StackKind {
  Skip,
  FlatBuildingPolygon,  // polygon stack with stencil value 99
  Building,
  Polygon,
  Traffic,
  GeoDash,
  RoadName,
  Road,
  DashedRoad,
  Line,
  Model,
  PointIcon,
  POI,
};

class ServiceLayerTileDataFactory {
 public:
  // Empty when the tile's layer is not in the feature's configuration. Runs on a worker thread.
  static std::shared_ptr<ServiceLayerTileData> createTileData(const std::shared_ptr<ServiceLayerTileFeature>& feature,
                                                              const std::shared_ptr<VectorTileData>& tile);
  // One image stack holding the raster tile's image, tinted by the layer's first stack style.
  static std::shared_ptr<ServiceLayerTileData> createImageTileData(
      const std::shared_ptr<ServiceLayerTileFeature>& feature, const std::shared_ptr<RasterTileData>& tile);

  // The kind table: geometry type (1 point, 2 line, 3 polygon), the style type's
  // flag word and building value, the layer type, the tile's flatten decision and
  // the stack style's dashed flag.
  static StackKind chooseKind(uint8_t geometryType, uint32_t flags, int32_t buildingValue, uint32_t layerType,
                              bool flatten, bool dashed);
  // The fields every built stack takes from its stack record and the feature.
  static void fillStackFields(ServiceLayerStackData& stack, int32_t kind, int32_t pass,
                              const ServiceLayerTileFeature& feature, const StackInfo& info, uint32_t stackCode);
  // Whether building stacks of the tile are drawn as flat polygons.
  static bool shouldFlatten(const ServiceLayerTileFeature& feature, const VectorTileData& tile);
};

}  // namespace qel
