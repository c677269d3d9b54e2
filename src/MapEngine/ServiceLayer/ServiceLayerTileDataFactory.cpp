/*
 * Turns a loaded tile into the stacks that draw it. For a vector tile, each tile stack is matched
 * by its code with a layer entry and a style, chooseKind picks the stack kind from geometry, flags
 * and layer type, and createTileData builds that kind. Common fields are filled in before the
 * geometry is processed. Whether buildings are flattened is decided once for the whole tile, ahead
 * of the loop. A raster tile takes a shorter path and becomes a single image stack, tinted by its
 * layer's style if there is one.
 */
#include "MapEngine/ServiceLayer/ServiceLayerTileDataFactory.h"

#include <cstdint>

#include "MCL/parser/BuildingSize.h"
#include "MCL/parser/ConfigurationData.h"
#include "MCL/parser/LayerConfiguration.h"
#include "MCL/parser/LayerInfo.h"
#include "MCL/parser/LayerType.h"
#include "MapEngine/Landmark/ServiceLayerStackModel.h"
#include "MapEngine/MapViewEngine/BuildingFilterModes.h"
#include "MapEngine/MapViewEngine/QELStackStyle.h"
#include "MapEngine/MapViewEngine/QELStyleCache.h"
#include "MapEngine/ServiceLayer/DrawPass.h"
#include "MapEngine/ServiceLayer/PoiStackMode.h"
#include "MapEngine/ServiceLayer/RasterTileData.h"
#include "MapEngine/ServiceLayer/ServiceLayerGeometryBuilder.h"
#include "MapEngine/ServiceLayer/ServiceLayerStackBuilding.h"
#include "MapEngine/ServiceLayer/ServiceLayerStackDashRoad.h"
#include "MapEngine/ServiceLayer/ServiceLayerStackData.h"
#include "MapEngine/ServiceLayer/ServiceLayerStackImage.h"
#include "MapEngine/ServiceLayer/ServiceLayerStackPOI.h"
#include "MapEngine/ServiceLayer/ServiceLayerStackPoint.h"
#include "MapEngine/ServiceLayer/ServiceLayerStackRoad.h"
#include "MapEngine/ServiceLayer/ServiceLayerStackRoadname.h"
#include "MapEngine/ServiceLayer/ServiceLayerTileData.h"
#include "MapEngine/ServiceLayer/ServiceLayerTileFeature.h"
#include "MapEngine/Tile/TileGeometryType.h"
#include "MapEngine/Tile/VectorTileData.h"
#include "MapEngine/Tile/VectorTileStack.h"
#include "MapEngine/Traffic/ServiceLayerStackTraffic.h"

namespace qel {

namespace {

constexpr uint32_t kFlagRoadName = 0x1;
constexpr uint32_t kFlagBuilding = 0x2;
// Two bits tested together: a stack with either of them set counts as a point icon.
constexpr uint32_t kFlagPointIcon = 0x4 | 0x8;
constexpr uint32_t kFlagTraffic = 0x10;
// Marks the stacks that are kept when the feature asks for roads only; it plays no part in
// choosing the kind.
constexpr uint32_t kFlagRoadsOnly = 0x20;
constexpr uint32_t kFlagGeoDash = 0x100;
constexpr uint32_t kFlagRoad = 0x200;

void fillCommon(ServiceLayerStackData& stack, int32_t kind, int32_t pass, const ServiceLayerTileFeature& feature,
                const StackInfo& info, const TileStack& tileStack) {
  ServiceLayerTileDataFactory::fillStackFields(stack, kind, pass, feature, info, tileStack.stackCode());
}

}  // namespace

// Sets only what the stack kinds share, from the layer entry and the feature. Blend mode, stencil
// value and building pattern are left to the caller, which sets them afterwards.
void ServiceLayerTileDataFactory::fillStackFields(ServiceLayerStackData& stack, int32_t kind, int32_t pass,
                                                  const ServiceLayerTileFeature& feature, const StackInfo& info,
                                                  uint32_t stackCode) {
  const StackStyleType& type = info.getStyleType();
  stack.setRenderKind(kind);
  stack.setPassKind(pass);
  stack.layerIndex = feature.layerIndex;
  stack.priority = static_cast<int32_t>(info.getPriority());
  stack.setStackCode(static_cast<int32_t>(stackCode));
  stack.styleFlags = type.featureFlags;
  stack.viewLevels = info.getViewLevels();
  stack.defaultVisible = type.visible ? 1 : 0;
  stack.setName(info.getName());
}

// The order of the tests is the precedence: the first match wins. A polyline with flags 0x201 in a
// landscape layer carries both the road and the road name bit and becomes RoadName, so it yields
// names and no road surface.
StackKind ServiceLayerTileDataFactory::chooseKind(uint8_t geometryType, uint32_t flags, int32_t buildingValue,
                                                  uint32_t layerType, bool flatten, bool dashed) {
  switch (geometryType) {
    case kGeometryPolygon:
      // Flattening reaches only small and medium buildings; a building stack of another size falls
      // through to the next test and stays Building even when flatten is true.
      if ((flags & kFlagBuilding) && flatten &&
          (buildingValue == kBuildingSizeSmall || buildingValue == kBuildingSizeMedium))
        return StackKind::FlatBuildingPolygon;
      if (flags & kFlagBuilding) return StackKind::Building;
      return StackKind::Polygon;
    case kGeometryPolyline:
      if (flags & kFlagTraffic) return StackKind::Traffic;
      // Comes after the traffic test, so traffic lines are accepted in any layer type while all
      // other polylines need a landscape layer.
      if (layerType != kLayerTypeLandscape) return StackKind::Skip;
      if (flags & kFlagGeoDash) return StackKind::GeoDash;
      if (flags & kFlagRoadName) return StackKind::RoadName;
      if (flags & kFlagRoad) return StackKind::Road;
      // The style's dash setting matters only for lines that none of the flags above has claimed.
      return dashed ? StackKind::DashedRoad : StackKind::Line;
    case kGeometryPoint:
      // The layer type goes before the flags here: in a model layer even a stack with icon bits
      // becomes a Model.
      if (layerType == kLayerTypeModel) return StackKind::Model;
      if (flags & kFlagPointIcon) return StackKind::PointIcon;
      return StackKind::POI;
    default:
      return StackKind::Skip;
  }
}

// Two filter modes settle the answer outright. In any other mode the building polygons of the tile
// are counted against a limit of 320 times buildingHeight: at 0.5 the limit is 160, so 160
// features stay upright and 161 are flattened. Without a layer description nothing is flattened.
bool ServiceLayerTileDataFactory::shouldFlatten(const ServiceLayerTileFeature& feature, const VectorTileData& tile) {
  if (feature.buildingFilterMode == kBuildingFilterNeverFlat) return false;
  if (feature.buildingFilterMode == kBuildingFilterAlwaysFlat) return true;
  const LayerInfo* layer = nullptr;
  if (feature.configuration) {
    if (auto layers = feature.configuration->getLayerConfiguration()) layer = layers->findLayer(tile.layerId());
  }
  if (!layer) return false;
  // A factor of any size: its product saturates at the end of the count's range.
  const float scaled = feature.buildingHeight * 320.0f;
  // The negated comparison sends NaN to 0 along with zero and negative factors. The upper bound is
  // needed because converting a float beyond the integer's range is undefined. With a limit of 0,
  // a single building feature is enough to flatten.
  const uint64_t limit = !(scaled > 0.0f) ? 0 : scaled >= 1.8446744e19f ? UINT64_MAX : static_cast<uint64_t>(scaled);
  uint64_t sum = 0;
  for (size_t i = 0; i < tile.stackCount(); ++i) {
    const TileStack& stack = *tile.stackAt(i);
    if (stack.geometryType() != kGeometryPolygon) continue;
    auto info = layer->findStack(stack.stackCode());
    if (!info || !(info->getStyleType().featureFlags & kFlagBuilding)) continue;
    sum += stack.featureCount();
    // Leaves as soon as the limit is passed, so the remaining stacks need not be looked up.
    if (sum > limit) return true;
  }
  return false;
}

// Returns null when an input, the configuration or the layer is missing. A tile whose stacks are
// all passed over still gives a valid object with an empty stack list, so callers have to tell the
// two apart.
std::shared_ptr<ServiceLayerTileData> ServiceLayerTileDataFactory::createTileData(
    const std::shared_ptr<ServiceLayerTileFeature>& feature, const std::shared_ptr<VectorTileData>& tile) {
  if (!feature || !tile || !feature->configuration) return nullptr;
  auto layers = feature->configuration->getLayerConfiguration();
  const LayerInfo* layer = layers ? layers->findLayer(tile->layerId()) : nullptr;
  if (!layer) return nullptr;
  auto data = std::make_shared<ServiceLayerTileData>(tile->tileId(), feature);
  const bool flatten = shouldFlatten(*feature, *tile);
  // May be null; no style is found then, and only traffic stacks can come out of the loop.
  QELStyleCache* styles = feature->styleCache.get();
  for (size_t i = 0; i < tile->stackCount(); ++i) {
    const std::shared_ptr<TileStack>& tileStack = tile->stackAt(i);
    if (!tileStack) continue;
    auto info = layer->findStack(tileStack->stackCode());
    if (!info) continue;
    const StackStyleType& type = info->getStyleType();
    if (feature->roadsOnly && !(type.featureFlags & kFlagRoadsOnly)) continue;
    QELStackStyle* stackStyle = styles ? styles->findStackStyle(tile->layerId(), tileStack->stackCode()) : nullptr;
    const StackKind kind = chooseKind(tileStack->geometryType(), type.featureFlags, type.buildingSize,
                                      feature->layerType, flatten, stackStyle && stackStyle->isDashed());
    if (kind == StackKind::Skip) continue;
    // Traffic is the one kind that goes on without a style. The branches below that dereference
    // stackStyle rely on this test, and the traffic branch may hand a null style to processStack.
    if (!stackStyle && kind != StackKind::Traffic) continue;
    // Stays null in the Building branch, which adds its stacks itself.
    std::unique_ptr<ServiceLayerStackData> stack;
    switch (kind) {
      case StackKind::Line:
        stack = std::make_unique<ServiceLayerStackData>(data.get());
        fillCommon(*stack, LINE, kPassFlatMap, *feature, *info, *tileStack);
        processLineStack(*stack, *tileStack, *stackStyle);
        break;
      case StackKind::Polygon:
      case StackKind::FlatBuildingPolygon:
        stack = std::make_unique<ServiceLayerStackData>(data.get());
        fillCommon(*stack, POLYGON, kPassFlatMap, *feature, *info, *tileStack);
        stack->blend = stackStyle->isTranslucent() ? 1 : 0;
        // Flattened buildings use 99 in place of the border value from the style type, the same as
        // the flat polygons split off in the Building branch.
        stack->stencilValue = kind == StackKind::FlatBuildingPolygon ? 99 : type.border;
        processPolygonStack(*stack, *feature, *tileStack, *stackStyle);
        break;
      case StackKind::GeoDash:
        stack = std::make_unique<ServiceLayerStackData>(data.get());
        fillCommon(*stack, POLYGON, kPassFlatMap, *feature, *info, *tileStack);
        stack->blend = stackStyle->isTranslucent() ? 1 : 0;
        processGeoDashStack(*stack, *tileStack, *stackStyle);
        break;
      case StackKind::DashedRoad:
        stack = std::make_unique<ServiceLayerStackDashRoad>(data.get());
        fillCommon(*stack, DASH_ROAD, kPassFlatMap, *feature, *info, *tileStack);
        stack->processStack(tileStack.get(), info.get(), stackStyle);
        break;
      case StackKind::Road:
        stack = std::make_unique<ServiceLayerStackRoad>(data.get());
        fillCommon(*stack, ROAD, kPassFlatMap, *feature, *info, *tileStack);
        stack->processStack(tileStack.get(), info.get(), stackStyle);
        break;
      case StackKind::PointIcon:
        stack = std::make_unique<ServiceLayerStackPoint>(data.get());
        fillCommon(*stack, POINT, kPassPointIcons, *feature, *info, *tileStack);
        stack->processStack(tileStack.get(), info.get(), stackStyle);
        break;
      case StackKind::POI:
        // POIs lying on the map are drawn right after the flat map.
        stack = std::make_unique<ServiceLayerStackPOI>(data.get(), false);
        fillCommon(*stack, POI, type.poiKind == kPoiModeOnMap ? kPassAfter2D : kPassLabels, *feature, *info,
                   *tileStack);
        stack->processStack(tileStack.get(), info.get(), stackStyle);
        // The flag belongs to the tile, not to this stack: one stack of this sort makes
        // releaseStacks hide all stacks of the tile, polygons and lines included.
        data->hideStacksOnRelease = 1;
        break;
      case StackKind::Building: {
        // Without the pattern table of a vector map layer no building is built.
        if (!feature->bdaPattern) break;
        auto building = std::make_unique<ServiceLayerStackBuilding>(data.get());
        fillCommon(*building, BUILDING, kPass3D, *feature, *info, *tileStack);
        building->bdaPattern = feature->bdaPattern;
        building->processStack(tileStack.get(), info.get(), stackStyle);
        // A building stack without objects is dropped, and the search for flat buildings below is
        // skipped with it.
        if (building->objects.empty()) break;
        data->addStack(std::move(building));
        // Buildings marked "ol_type" 1 are drawn flat: when the stack ends with
        // one, they get a polygon stack of their own.
        const size_t count = tileStack->featureCount();
        // Only the last feature decides whether the stack is searched. With "ol_type" values 0, 1,
        // 0 no polygon stack is made; with 0, 1, 1 the last two features go into one. The count
        // test comes first because count - 1 would wrap around on an empty stack.
        if (count > 0 && unsignedProperty(tileStack->featureAt(count - 1)->properties(), "ol_type") == 1) {
          VectorTileStack flatOnes(tileStack->stackCode(), tileStack->geometryType());
          for (size_t f = 0; f < count; ++f) {
            const auto& geometry = tileStack->featureAt(f);
            if (unsignedProperty(geometry->properties(), "ol_type") == 1) flatOnes.addFeature(geometry);
          }
          if (flatOnes.featureCount() > 0) {
            auto polygons = std::make_unique<ServiceLayerStackData>(data.get());
            // Filled from the original tile stack, so the polygons share code, priority and name
            // with the building stack but are drawn in the flat map pass.
            fillCommon(*polygons, POLYGON, kPassFlatMap, *feature, *info, *tileStack);
            polygons->blend = stackStyle->isTranslucent() ? 1 : 0;
            polygons->stencilValue = 99;
            processPolygonStack(*polygons, *feature, flatOnes, *stackStyle);
            data->addStack(std::move(polygons));
          }
        }
        break;
      }
      case StackKind::RoadName:
        stack = std::make_unique<ServiceLayerStackRoadname>(data.get());
        fillCommon(*stack, ROAD_NAME, kPassLabels, *feature, *info, *tileStack);
        stack->processStack(tileStack.get(), info.get(), stackStyle);
        data->hideStacksOnRelease = 1;
        break;
      case StackKind::Model:
        stack = std::make_unique<ServiceLayerStackModel>(data.get());
        // Models share the render kind and the pass of buildings; only the stack class differs.
        fillCommon(*stack, BUILDING, kPass3D, *feature, *info, *tileStack);
        stack->processStack(tileStack.get(), info.get(), stackStyle);
        data->hideStacksOnRelease = 1;
        break;
      case StackKind::Traffic:
        stack = std::make_unique<ServiceLayerStackTraffic>(data.get());
        fillCommon(*stack, TRAFFIC_LINE, kPassFlatMap, *feature, *info, *tileStack);
        stack->processStack(tileStack.get(), info.get(), stackStyle);
        data->hideStacksOnRelease = 1;
        break;
      default:
        break;
    }
    // Null here means that the branch has added its own stacks or built none.
    if (stack) data->addStack(std::move(stack));
  }
  return data;
}

// Needs only the tile. The feature may be null, and a missing configuration, layer or style just
// leaves the image without a tint from here.
std::shared_ptr<ServiceLayerTileData> ServiceLayerTileDataFactory::createImageTileData(
    const std::shared_ptr<ServiceLayerTileFeature>& feature, const std::shared_ptr<RasterTileData>& tile) {
  if (!tile) return nullptr;
  auto data = std::make_shared<ServiceLayerTileData>(tile->tileId(), feature);
  auto stack = std::make_unique<ServiceLayerStackImage>(data.get());
  // Read back from the tile data, not from the parameter, because the constructor puts a default
  // feature in place of a null one.
  const ServiceLayerTileFeature& f = *data->feature;
  if (f.configuration) {
    auto layers = f.configuration->getLayerConfiguration();
    const LayerInfo* layer = layers ? layers->findLayer(tile->layerId()) : nullptr;
    if (layer && layer->getStackCount() > 0 && f.styleCache) {
      // An image has no stack code to look up, so the first stack of the layer supplies the style.
      auto first = layer->getStackAt(0);
      QELStackStyle* stackStyle = first ? f.styleCache->findStackStyle(tile->layerId(), first->getId()) : nullptr;
      // There is no map feature behind an image, hence the empty property map.
      auto style = stackStyle ? stackStyle->getStyle(PropertyMap()) : nullptr;
      if (style && style->display) {
        const Color<unsigned char>& c = style->fillColor;
        // Packs red into the lowest byte and alpha into the highest: r 0x11, g 0x22, b 0x33, a
        // 0x44 give 0x44332211. The casts come before the shifts because an alpha of 128 or more,
        // shifted by 24 as a signed int, would not fit.
        stack->setTint(uint32_t(c.r) | uint32_t(c.g) << 8 | uint32_t(c.b) << 16 | uint32_t(c.a) << 24);
        stack->setTintOpacity(style->fillOpacity);
      }
    }
  }
  // The fields are set by hand because fillStackFields needs a layer entry, which may be absent
  // here.
  stack->setRenderKind(TERRAIN_OVERLAY);
  stack->setPassKind(kPassImageTiles);
  stack->layerIndex = f.layerIndex;
  stack->priority = 0;
  stack->setImage(tile->image());
  data->addStack(std::move(stack));
  return data;
}

}  // namespace qel
