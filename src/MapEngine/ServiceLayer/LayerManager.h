// The per-view owner of the map's service layers, the fixed hook and sky
// stacks, and the frame's sorted list of render stacks with its draw loop.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "MapEngine/Util/ScreenBounds.h"
#include "qel/Vector2.h"

namespace qel {

class BdaPattern;
class ExternalRenderer;
class MapEngineContext;
class MarkerRenderer;
class ServiceLayer;
class ServiceLayerStackBuilding;
class ServiceLayerStackData;
class ServiceLayerStackEnvironment;
class ServiceLayerStackPOI;
class ServiceLayerStackRoadname;
class RoadNameObjectData;
class POIObjectData;
class ServiceLayerTileData;
class ViewContext;

class LayerManager {
 public:
  LayerManager(std::shared_ptr<ViewContext> viewContext, MapEngineContext* engineContext);
  ~LayerManager();
  LayerManager(const LayerManager&) = delete;
  LayerManager& operator=(const LayerManager&) = delete;

  void build();
  void AddServiceLayer();
  void initRenderers(const std::list<std::shared_ptr<ExternalRenderer>>& renderers);
  void resizeRenderers(int32_t width, int32_t height);
  void updateRenderers();
  void releaseGLResources();
  void rebuildForStyle();
  bool updateLayers();
  void update();
  void render();
  bool pick(int32_t x, int32_t y, int32_t type);
  // The POI's screen box; -0.0 on every side when POIs are hidden or no POI
  // stack of the last frame holds the id.
  ScreenBounds getPOIScreenBounds(uint32_t objectId) const;
  // POI objects the POI stacks kept shown in the last frame.
  const std::vector<POIObjectData*>& getPOILabels() const { return poiLabels; }
  const std::vector<RoadNameObjectData*>& getRoadNameLabels() const { return roadNameLabels; }
  const std::shared_ptr<ViewContext>& getViewContext() const { return viewContext; }
  const std::shared_ptr<MarkerRenderer>& getMarkerRenderer() const { return markerRenderer; }

  const std::vector<std::unique_ptr<ServiceLayer>>& getLayers() const { return layers; }
  const std::vector<ServiceLayerStackData*>& getRenderStacks() const { return renderStacks; }
  ServiceLayerTileData* getFixedTileData() const { return fixedTileData.get(); }
  const std::shared_ptr<BdaPattern>& getBdaPattern() const { return bdaPattern; }
  bool getHasModelLayer() const { return hasModelLayer; }

  // The stack order key: draw order, tile level, layer index, priority, render kind.
  // Whether the GL context lists both ETC2 formats among its compressed formats.
  static bool contextHasEtc2Textures();
  static bool stackOrderLess(const ServiceLayerStackData* a, const ServiceLayerStackData* b);
  // Clips a segment (tile units) to the quadrilateral q0..q3; false when nothing of it remains.
  static bool clipSegmentToQuad(const Vector2<float>& p0, const Vector2<float>& p1, const Vector2<float> q[4],
                                Vector2<float> out[2]);

  // Frame inputs written by the engine before each updateLayers.
  int32_t skyHeight = 0;  // sky band height in pixels
  const double* buildingQuad = nullptr;
  int32_t skyOffset = 0;
  const double* landmarkQuad = nullptr;
  bool reloadAllLayers = false;  // a setting that changes tile content was applied
  bool lowMemory = false;

 private:
  void drawStacks();
  void drawRun(int32_t kind, const std::vector<ServiceLayerStackData*>& run);
  void drawExternal(int phase);
  void drawTileBackground(const std::vector<ServiceLayerStackData*>& run);
  void drawImageTiles(const std::vector<ServiceLayerStackData*>& run);
  void drawPolygons(const std::vector<ServiceLayerStackData*>& run);
  void drawPolygonPart(ServiceLayerStackData& stack, bool outline, bool showVertex);
  void drawRoads(const std::vector<ServiceLayerStackData*>& run);
  void drawScreenLines(const std::vector<ServiceLayerStackData*>& run);
  void drawScreenLineStack(ServiceLayerStackData& stack);
  void drawPoints(const std::vector<ServiceLayerStackData*>& run);
  void drawDashRoads(const std::vector<ServiceLayerStackData*>& run);
  void drawTrafficLines(const std::vector<ServiceLayerStackData*>& run);
  void drawPOIs(const std::vector<ServiceLayerStackData*>& run);
  // Label layout of the frame over the collected (not yet sorted) stacks.
  void layoutLabels();
  // Road names under shown POIs of blocking (mode 1) stacks fade out.
  void hideRoadNamesUnderPOIs();
  void drawRoadNameRun(const std::vector<ServiceLayerStackData*>& run);
  void drawRoadNames();
  void drawMapValidArea();
  // The callout popups, after every run of the frame.
  void drawPopups();
  void drawBuildingRun(const std::vector<ServiceLayerStackData*>& run, int32_t kind, int32_t drawOrder);
  void prepareBuildings(const std::vector<ServiceLayerStackData*>& run, int32_t kind, int32_t drawOrder);
  void collectRenderableBuildingStacks(const std::vector<ServiceLayerStackData*>& run);
  void drawBuildings3D();
  void drawBuildingDepth(const std::vector<ServiceLayerStackBuilding*>& buildings,
                         const std::vector<ServiceLayerStackBuilding*>& models);
  void drawLandmarks();
  void drawFlatBuildings(const std::vector<ServiceLayerStackBuilding*>& list);
  void pushBuildingTransform(ServiceLayerStackData& stack, float heightScale);
  bool prepareBackgroundImage();
  void pushTileTransform(ServiceLayerStackData& stack);
  bool lineHidden(const ServiceLayerStackData& stack) const;

  std::shared_ptr<ViewContext> viewContext;
  MapEngineContext* engineContext;
  std::vector<std::unique_ptr<ServiceLayer>> layers;
  std::vector<ServiceLayerStackData*> renderStacks;
  uint32_t backgroundTexture = 0;
  std::unique_ptr<ServiceLayerTileData> fixedTileData;
  ServiceLayerStackEnvironment* environmentStack = nullptr;
  std::list<std::shared_ptr<ExternalRenderer>> renderers;
  // Always the last of renderers.
  std::shared_ptr<MarkerRenderer> markerRenderer;
  float lineWidthRange[2] = {1.0f, 1.0f};
  uint32_t hiddenLineMask = 0;
  std::vector<ServiceLayerStackBuilding*> buildings3D;
  std::vector<ServiceLayerStackBuilding*> buildingsFlat;
  std::vector<ServiceLayerStackBuilding*> landmarks;
  std::unordered_set<std::string> drawnBuildingIds;
  std::vector<POIObjectData*> poiLabels;
  std::vector<ServiceLayerStackPOI*> layoutPOIStacks;
  std::vector<ServiceLayerStackRoadname*> layoutRoadNameStacks;
  // Road names placed this frame, drawn from this list in one batch per page.
  std::vector<RoadNameObjectData*> roadNameLabels;
  std::vector<POIObjectData*> occupiedLabels;
  std::vector<POIObjectData*> group2Labels;
  std::shared_ptr<BdaPattern> bdaPattern;
  bool hasModelLayer = false;
};

}  // namespace qel
