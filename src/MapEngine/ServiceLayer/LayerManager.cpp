/*
 * Owns the map's layers and turns them into frames. build() makes the fixed stacks and the layers
 * of the current style. A frame then needs updateLayers() to bring the tiles up to date, update()
 * to gather the stacks, place the labels and sort, and render() to draw the sorted list in runs of
 * one render kind. The stack and label lists hold bare pointers into tile data, so they have to be
 * emptied before the layers go. Draw methods share one GL context and one matrix stack, so each
 * sets what it needs and undoes what would disturb the next.
 */
#include "MapEngine/ServiceLayer/LayerManager.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <map>

#include "MCL/parser/ApplicationConfiguration.h"
#include "MCL/parser/ApplicationStyleItem.h"
#include "MCL/parser/ConfigurationData.h"
#include "MCL/parser/CustomLayerKind.h"
#include "MCL/parser/LayerConfiguration.h"
#include "MCL/parser/LayerInfo.h"
#include "MCL/parser/LayerType.h"
#include "MCL/parser/StackInfo.h"
#include "MapEngine/Landmark/ModelDataManager.h"
#include "MapEngine/Landmark/ModelServiceLayer.h"
#include "MapEngine/MapViewEngine/BuildingFilterModes.h"
#include "MapEngine/MapViewEngine/BuildingShowType.h"
#include "MapEngine/MapViewEngine/CameraState.h"
#include "MapEngine/MapViewEngine/MapEngineContext.h"
#include "MapEngine/MapViewEngine/QELStyleCache.h"
#include "MapEngine/MapViewEngine/STYLE_INFO.h"
#include "MapEngine/MapViewEngine/ViewContext.h"
#include "MapEngine/MapViewEngine/ViewRenderState.h"
#include "MapEngine/Marker/MarkerManager.h"
#include "MapEngine/Marker/MarkerRenderer.h"
#include "MapEngine/Resource/BuildingPassMode.h"
#include "MapEngine/Resource/BuildingShader.h"
#include "MapEngine/Resource/ColorShader.h"
#include "MapEngine/Resource/CopycatBuildingShader.h"
#include "MapEngine/Resource/DepthOnlyShader.h"
#include "MapEngine/Resource/ExternalRenderer.h"
#include "MapEngine/Resource/GlCapability.h"
#include "MapEngine/Resource/LineShader.h"
#include "MapEngine/Resource/QELShaderManager.h"
#include "MapEngine/Resource/ShaderId.h"
#include "MapEngine/Resource/SolidVertexShader.h"
#include "MapEngine/Resource/TextureColorMixShader.h"
#include "MapEngine/Resource/TextureShader.h"
#include "MapEngine/Resource/TextureVertexPoiShader.h"
#include "MapEngine/ServiceLayer/BackgroundServiceLayer.h"
#include "MapEngine/ServiceLayer/BdaPattern.h"
#include "MapEngine/ServiceLayer/BdaPatternAtlas.h"
#include "MapEngine/ServiceLayer/BuildingKind.h"
#include "MapEngine/ServiceLayer/Camera.h"
#include "MapEngine/ServiceLayer/DebugLayer.h"
#include "MapEngine/ServiceLayer/DrawPass.h"
#include "MapEngine/ServiceLayer/GlAttribUtil.h"
#include "MapEngine/ServiceLayer/ImageOverlayServiceLayer.h"
#include "MapEngine/ServiceLayer/LabelQuadBatch.h"
#include "MapEngine/ServiceLayer/LineVertexData.h"
#include "MapEngine/ServiceLayer/POIObjectData.h"
#include "MapEngine/ServiceLayer/PickerManager.h"
#include "MapEngine/ServiceLayer/RenderTimeSection.h"
#include "MapEngine/ServiceLayer/RoadNameObjectData.h"
#include "MapEngine/ServiceLayer/ServiceLayer.h"
#include "MapEngine/ServiceLayer/ServiceLayerCustomPOI.h"
#include "MapEngine/ServiceLayer/ServiceLayerStackBuilding.h"
#include "MapEngine/ServiceLayer/ServiceLayerStackDashRoad.h"
#include "MapEngine/ServiceLayer/ServiceLayerStackData.h"
#include "MapEngine/ServiceLayer/ServiceLayerStackEnvironment.h"
#include "MapEngine/ServiceLayer/ServiceLayerStackImage.h"
#include "MapEngine/ServiceLayer/ServiceLayerStackPOI.h"
#include "MapEngine/ServiceLayer/ServiceLayerStackPoint.h"
#include "MapEngine/ServiceLayer/ServiceLayerStackRoad.h"
#include "MapEngine/ServiceLayer/ServiceLayerStackRoadname.h"
#include "MapEngine/ServiceLayer/ServiceLayerTileData.h"
#include "MapEngine/ServiceLayer/VertexData.h"
#include "MapEngine/Texture/TextPage.h"
#include "MapEngine/Texture/TextureBook.h"
#include "MapEngine/Tile/SimpleTileCover.h"
#include "MapEngine/Tile/TileZoom.h"
#include "MapEngine/Util/Box2.h"
#include "MapEngine/Util/QELUtil.h"
#include "MapEngine/Util/SegmentGeometry.h"
#include "base/Log.h"
#include "base/Profiler.h"
#include "base/RenderDataWatcher.h"
#include "base/TextureParameters.h"
#include "base/TimeUtil.h"
#include "base/Watcher.h"

namespace qel {

namespace {

const char* const kSourcePath = "src/MapEngine/ServiceLayer/LayerManager";

struct HookStack {
  int32_t kind;
  int32_t pass;
};
// Each pair becomes a stack without content in build(). Such a stack only marks a place in the
// sorted list: when drawRun() meets its kind, it calls the external renderers for that phase. The
// order of the rows has no effect on drawing, since the stacks are sorted by pass.
const HookStack kHookStacks[] = {{BEFORE_2D, kPassBefore2D},
                                 {BEFORE_3D, kPassBefore3D},
                                 {BEFORE_POI, kPassBeforePoi},
                                 {AFTER_2D, kPassAfter2D},
                                 {AFTER_POI, kPassAfterPoi},
                                 {AFTER_3D, kPassAfter3D},
                                 {BEFORE_POINT_MARKER, kPassBeforePointMarker},
                                 {POINT_MARKER, kPassPointMarker},
                                 {AFTER_POINT_MARKER, kPassAfterPointMarker}};

// Gives null both when getShader() throws a standard exception and when the program has another
// type, so callers need one test and can simply leave out their drawing.
template <typename T>
std::shared_ptr<T> shaderAs(ViewContext& view, ShaderId id) {
  try {
    return std::dynamic_pointer_cast<T>(view.getShaderManager()->getShader(id));
  } catch (const std::exception&) {
    return nullptr;
  }
}

// Null without a context, a profiler or a matching watcher. Callers use the pointer itself as the
// switch for counting.
RenderDataWatcher* renderData(MapEngineContext* context) {
  Profiler* profiler = context ? context->getProfiler() : nullptr;
  return profiler ? dynamic_cast<RenderDataWatcher*>(profiler->getWatcher(Profiler::kRenderData)) : nullptr;
}

}  // namespace

bool LayerManager::clipSegmentToQuad(const Vector2<float>& p0, const Vector2<float>& p1, const Vector2<float> q[4],
                                     Vector2<float> out[2]) {
  return qel::clipSegmentToQuad(p0, p1, q, out);
}

// Compares draw order first, then tile level, layer index, priority and render kind; the lesser
// stack is drawn earlier and so lies underneath. Within one pass a stack of level 14 comes before
// one of level 15 whatever their layers are. A stack without a tile counts as level 0. Stacks
// equal in all five values keep the order in which they were collected, because the callers use a
// stable sort.
bool LayerManager::stackOrderLess(const ServiceLayerStackData* a, const ServiceLayerStackData* b) {
  if (a->drawOrder() != b->drawOrder()) return a->drawOrder() < b->drawOrder();
  const uint8_t la = a->tileData ? a->tileData->tileId.level : 0;
  const uint8_t lb = b->tileData ? b->tileData->tileId.level : 0;
  if (la != lb) return la < lb;
  if (a->layerIndex != b->layerIndex) return a->layerIndex < b->layerIndex;
  if (a->priority != b->priority) return a->priority < b->priority;
  return a->getRenderKind() < b->getRenderKind();
}

LayerManager::LayerManager(std::shared_ptr<ViewContext> view, MapEngineContext* context)
    : viewContext(std::move(view)), engineContext(context) {}

LayerManager::~LayerManager() {
  // GL objects are released first, while the stacks and managers that hold them still exist. The
  // layers and the fixed tile go next, and environmentStack is nulled because it points into that
  // tile. The texture book is emptied after the tiles, and the renderers are released at the end.
  releaseGLResources();
  layers.clear();
  fixedTileData.reset();
  environmentStack = nullptr;
  if (engineContext && engineContext->getTextureBook()) engineContext->getTextureBook()->clear();
  for (auto& r : renderers) r->release();
  renderers.clear();
}

void LayerManager::build() {
  if (!fixedTileData) {
    fixedTileData = std::make_unique<ServiceLayerTileData>(TileID(0, 0, 0));
    for (const HookStack& hook : kHookStacks) {
      auto stack = std::make_unique<ServiceLayerStackData>(fixedTileData.get());
      stack->setPassKind(hook.pass);
      stack->setRenderKind(hook.kind);
      // These two values decide only between stacks of the same pass and level. The fixed tile has
      // level 0 and levels are compared first, so within a pass a hook still comes before the
      // stacks of tiles at level 1 and up. The external drawing before the POIs, for example,
      // comes before the debug grid of the same pass.
      stack->layerIndex = 9999;
      stack->priority = 9999;
      fixedTileData->addStack(std::move(stack));
    }
    auto environment = std::make_unique<ServiceLayerStackEnvironment>(fixedTileData.get());
    environment->setPassKind(kPass3D);
    environment->setRenderKind(ENVIRONMENT);
    // A second pointer that does not own the stack. It is taken before the move below, after which
    // the unique_ptr is empty, and it stays valid as long as fixedTileData does.
    environmentStack = environment.get();
    fixedTileData->addStack(std::move(environment));
    fixedTileData->attach(nullptr, engineContext);
    environmentStack->load();
  }
  if (engineContext && engineContext->getTextureBook()) engineContext->getTextureBook()->markReload();
  bdaPattern = std::make_shared<BdaPattern>(engineContext ? engineContext->getConfiguration() : nullptr,
                                            engineContext ? engineContext->getStyleCache() : nullptr);
  AddServiceLayer();
}

// Finds the first style item that names the current style, looks up its layers, sorts them by
// priority and creates a layer object for each according to its source and type. New layers are
// appended, which is why rebuildForStyle() empties the list before it calls this. When no layer is
// found the method logs an error and adds nothing, not even the debug layer.
void LayerManager::AddServiceLayer() {
  auto configuration = engineContext ? engineContext->getConfiguration() : nullptr;
  auto styles = engineContext ? engineContext->getStyleCache() : nullptr;
  const std::string styleName = styles ? styles->getStyleName() : std::string();
  auto layerConfig = configuration ? configuration->getLayerConfiguration() : nullptr;
  auto app = configuration ? configuration->getApplicationConfiguration() : nullptr;
  std::vector<const LayerInfo*> found;
  if (layerConfig && app) {
    for (const auto& item : app->getStyleItems()) {
      if (!item) continue;
      const auto& names = item->getLayers();
      if (std::find(names.begin(), names.end(), styleName) == names.end()) continue;
      for (uint32_t id : item->getLayerIds()) {
        // An id that the layer configuration does not know is dropped without a message.
        if (const LayerInfo* layer = layerConfig->findLayer(id)) found.push_back(layer);
      }
      break;
    }
  }
  if (found.empty()) {
    logError("LayerManager", "couldn't build layers for the style:%s!", styleName.c_str());
    return;
  }
  // Layers of equal priority stay in the order of the style item's ids. The order matters beyond
  // this loop, because a layer's place in the list becomes its layerIndex and so a tie-breaker in
  // stackOrderLess().
  std::stable_sort(found.begin(), found.end(),
                   [](const LayerInfo* a, const LayerInfo* b) { return a->getPriority() < b->getPriority(); });
  const bool etc2 = contextHasEtc2Textures();
  hasModelLayer = false;
  // One cover object serves the custom, model, landscape, ordinary and debug layers. Image layers
  // get a cover of their own, because their tiles follow the raster level and the zoom of the
  // layer.
  auto cover = std::make_shared<SimpleTileCover>(0);
  std::map<std::vector<uint8_t>, std::shared_ptr<TileZoom>> zooms;
  auto zoomOf = [&zooms](const LayerInfo& layer) {
    // Indexing the map inserts a null pointer for an extent not seen before, and the next line
    // fills it. Layers with the same extent bytes therefore share one TileZoom.
    auto& zoom = zooms[layer.getExtent()];
    if (!zoom) zoom = std::make_shared<TileZoom>(layer.getExtent());
    return zoom;
  };
  size_t added = 0;
  for (const LayerInfo* layer : found) {
    // A layer whose lowest flag bit is clear is left out, so it does not count in added either.
    if (!(layer->getFlags() & 0x1)) continue;
    const int32_t id = static_cast<int32_t>(layer->getId());
    const int32_t source = layer->getSourceRecord().kind;
    std::unique_ptr<ServiceLayer> created;
    if (source == kSourceJpeg) {
      auto zoom = zoomOf(*layer);
      created = std::make_unique<ImageOverlayServiceLayer>(engineContext, id, *layer,
                                                           std::make_shared<ImageOverlayTileCover>(zoom, 0), zoom);
    } else if (source == kSourceCustom) {
      // Custom POI layers come with their own layer kind.
      if (layer->getCustomLayerKind() == kCustomLayerNone) logAssertion(kSourcePath, "AddServiceLayer", 398);
      created = std::make_unique<ServiceLayerCustomPOI>(engineContext, id, *layer, cover);
    } else if (layer->getType() == kLayerTypeModel) {
      // 3D model layers need ETC2 textures and a running model manager.
      ModelDataManager* models = ModelDataManager::getInstance();
      // If one of the conditions fails, created stays null and the layer is skipped further down.
      // hasModelLayer is thus true only when a model layer was really made.
      if (etc2 && models && models->hasQueue()) {
        created = std::make_unique<ModelServiceLayer>(engineContext, id, *layer, cover);
        hasModelLayer = true;
      }
    } else if (layer->getType() == kLayerTypeLandscape) {
      // The landscape layer becomes the background layer only when nothing was added before it, so
      // there is at most one made this way. Later landscape layers are ordinary ones, but they get
      // the same building pattern.
      if (added == 0) {
        created = std::make_unique<BackgroundServiceLayer>(engineContext, id, *layer, cover, zoomOf(*layer));
      } else {
        created = std::make_unique<ServiceLayer>(engineContext, id, *layer, cover);
      }
      created->setBuildingPattern(bdaPattern);
    } else {
      created = std::make_unique<ServiceLayer>(engineContext, id, *layer, cover);
    }
    if (!created) continue;
    layers.push_back(std::move(created));
    ++added;
  }
  ViewRenderState* state = engineContext ? engineContext->getRenderState() : nullptr;
  if (state && state->getProperty("debug.showTileGrid") == "1") {
    layers.push_back(std::make_unique<DebugLayer>(engineContext, cover));
  }
  // Done after the loop because a model layer can come late in the priority order, when other
  // layers that need to know about it have already been created.
  if (hasModelLayer) {
    for (auto& layer : layers) layer->setHasModelLayer(true);
  }
  // The numbering waits until the debug layer is in the list. That layer is pushed last, so it has
  // the highest index.
  for (size_t i = 0; i < layers.size(); ++i) layers[i]->layerIndex = static_cast<int32_t>(i);
}

// Asks the driver for its list of compressed texture formats and wants both of the formats tested
// below. The count is read first because GL writes that many values into the array; a count of 0
// ends the check with false. A GL context must be current, or the queries have nothing to answer
// from.
bool LayerManager::contextHasEtc2Textures() {
  GLint count = 0;
  glGetIntegerv(GL_NUM_COMPRESSED_TEXTURE_FORMATS, &count);
  if (count <= 0) return false;
  std::vector<GLint> formats(static_cast<size_t>(count));
  glGetIntegerv(GL_COMPRESSED_TEXTURE_FORMATS, formats.data());
  const bool rgb = std::find(formats.begin(), formats.end(), 0x9274) != formats.end();
  const bool rgba = std::find(formats.begin(), formats.end(), 0x9278) != formats.end();
  return rgb && rgba;
}

void LayerManager::initRenderers(const std::list<std::shared_ptr<ExternalRenderer>>& list) {
  for (const auto& r : list) {
    if (!r) continue;
    r->install();
    renderers.push_back(r);
  }
  // On a second call the old marker renderer leaves the list before it is released, so no later
  // loop calls a released renderer. The new one is added at the end and draws after the caller's
  // renderers within a phase.
  if (markerRenderer) {
    renderers.remove(std::static_pointer_cast<ExternalRenderer>(markerRenderer));
    markerRenderer->release();
  }
  markerRenderer = std::make_shared<MarkerRenderer>(viewContext, engineContext);
  markerRenderer->install();
  renderers.push_back(markerRenderer);
  // The range stays 1 to 1 if GL does not write to it. drawPolygonPart() clamps its outline widths
  // to these two values.
  GLfloat range[2] = {1.0f, 1.0f};
  glGetFloatv(GL_ALIASED_LINE_WIDTH_RANGE, range);
  lineWidthRange[0] = range[0];
  lineWidthRange[1] = range[1];
}

void LayerManager::resizeRenderers(int32_t width, int32_t height) {
  for (auto& r : renderers) r->resize(width, height);
}

void LayerManager::updateRenderers() {
  const float density = viewContext ? viewContext->getDensityScale() : 1.0f;
  for (auto& r : renderers) r->setDensity(density);
}

// Frees GL objects but leaves the layers and stacks in place, so it needs a current GL context.
// Both the destructor and rebuildForStyle() call it before they drop the layers. The marker and
// picker managers are asked only if the engine context has them.
void LayerManager::releaseGLResources() {
  if (environmentStack) environmentStack->releaseGL();
  deleteTexture(backgroundTexture);
  if (MarkerManager* markers = engineContext ? engineContext->getMarkerManager() : nullptr)
    markers->releaseRenderResources();
  if (PickerManager* picker = engineContext ? engineContext->getPickerManager() : nullptr)
    picker->releaseGLResources();
}

// Replaces the layers after a change of style, in an order that matters. The label lists and
// renderStacks are emptied before the layers, since they point into the layers' tiles. The texture
// book is emptied after the old layers are gone and before new ones use it. The new building
// pattern must exist before AddServiceLayer(), which hands it to the landscape layers. The fixed
// stacks survive, and update() puts them back into the list.
void LayerManager::rebuildForStyle() {
  releaseGLResources();
  poiLabels.clear();
  roadNameLabels.clear();
  // The frame's stack list points into the layers about to go.
  renderStacks.clear();
  if (viewContext && viewContext->getShaderManager()) {
    // The next colour pass rebuilds the pattern atlas of the new style.
    if (auto copycat = shaderAs<CopycatBuildingShader>(*viewContext, SHADER_COPYCAT_BUILDING))
      copycat->patternDirty = true;
  }
  layers.clear();
  if (engineContext && engineContext->getTextureBook()) {
    engineContext->getTextureBook()->clear();
    engineContext->getTextureBook()->markReload();
  }
  bdaPattern = std::make_shared<BdaPattern>(engineContext ? engineContext->getConfiguration() : nullptr,
                                            engineContext ? engineContext->getStyleCache() : nullptr);
  AddServiceLayer();
}

// Runs the tile work of a frame and returns true if updateTileData() did so for at least one
// layer. reloadAllLayers and lowMemory are requests for one pass: they are served here and then
// reset, and a full reload goes before a refill when both are set. Without a view the method
// returns before it reads them, so they wait for the next call.
bool LayerManager::updateLayers() {
  bool more = false;
  if (bdaPattern) bdaPattern->ensureLoaded();
  if (!viewContext) return false;
  const int64_t now = static_cast<int64_t>(getElapsedMilliseconds());
  const bool trafficNow = viewContext->currentFrame().trafficVisible;
  const bool trafficBefore = viewContext->previousFrame().trafficVisible;
  ViewRenderState* state = engineContext ? engineContext->getRenderState() : nullptr;
  // Clearing or refilling a cache can drop the tiles that own these labels, so the bare pointers
  // go first.
  if (reloadAllLayers || lowMemory) {
    poiLabels.clear();
    roadNameLabels.clear();
  }
  for (auto& layer : layers) {
    if (reloadAllLayers) {
      layer->clearCache();
    } else if (lowMemory) {
      layer->refillCache();
    }
    // Without landmarks, or without a render state, a model layer gives up its tiles and skips the
    // update.
    if (layer->layerType == kLayerTypeModel && !(state && state->showLandmark)) {
      layer->clearTileMap();
      continue;
    }
    if (layer->layerType == kLayerTypeTrafficLine) {
      // Traffic tiles are dropped once, in the frame where visibility changes from on to off. In
      // later hidden frames the layer is merely skipped.
      if (!trafficNow) {
        if (trafficBefore) {
          layer->clearCache();
          layer->clearTileMap();
        }
        continue;
      }
    }
    layer->updateTileCover(viewContext);
    // With |= the call is made for each layer that gets here. A short-circuiting || would stop
    // updating layers as soon as one had reported true.
    more |= layer->updateTileData(viewContext, now);
  }
  reloadAllLayers = false;
  lowMemory = false;
  return more;
}

// Builds the list that render() draws and pick() searches. The fixed stacks go in first, then each
// layer adds the stacks of its tiles. The final sort has to follow layoutLabels(), because that
// method moves buildings between the flat pass and the 3D pass when the tilt changes; sorted
// earlier, they would stand in the place they had in the frame before.
void LayerManager::update() {
  for (auto& r : renderers) r->update();
  {
    RenderTimeSection section(engineContext, BUILD_RENDER_STACK);
    renderStacks.clear();
    if (fixedTileData) {
      for (auto& stack : fixedTileData->stacks) renderStacks.push_back(stack.get());
    }
  }
  if (!viewContext) return;
  RenderDataWatcher* counts = renderData(engineContext);
  for (auto& layer : layers) {
    layer->collectDrawStacks(viewContext, renderStacks);
    if (!counts) continue;
    // The number of tiles a layer holds is counted here. The draw methods add the number of stacks
    // in their run as the other value, so the two can be compared.
    const uint32_t tiles = static_cast<uint32_t>(layer->getCurrentTiles().size());
    if (layer->layerType == kLayerTypeLandscape) {
      counts->addTileCounts(BUILDING, tiles, 0);
      counts->addTileCounts(POLYGON, tiles, 0);
    } else if (layer->layerType == kLayerTypeLabel) {
      counts->addTileCounts(POI, tiles, 0);
    }
  }
  RenderTimeSection section(engineContext, UPDATE_SCREEN_LAYOUT);
  layoutLabels();
  std::stable_sort(renderStacks.begin(), renderStacks.end(), stackOrderLess);
}

// Places the labels of a frame in fixed steps. One walk over the stacks picks out the POI and road
// name stacks; then road names are placed, then POIs, and then road names lying under POIs are set
// to fade out. prepare() comes last so that it works on the final set of labels and sees the fade
// flags set by the step before.
void LayerManager::layoutLabels() {
  poiLabels.clear();
  roadNameLabels.clear();
  drawnBuildingIds.clear();
  layoutPOIStacks.clear();
  const int64_t now = static_cast<int64_t>(getElapsedMilliseconds());
  ViewRenderState* state = engineContext ? engineContext->getRenderState() : nullptr;
  const bool showPOI = state ? state->showPOI : true;
  const bool showRoadName = state ? state->showRoadName : true;
  layoutRoadNameStacks.clear();
  // Untilted, building stacks move into the flat map pass (their override order).
  const bool flat = viewContext->getCameraState().getTilt() == 0.0f;
  for (ServiceLayerStackData* stack : renderStacks) {
    const int32_t kind = stack->getRenderKind();
    if (kind == BUILDING) {
      auto* building = dynamic_cast<ServiceLayerStackBuilding*>(stack);
      // Landmarks keep their own order even in an untilted view, so they stay in the 3D pass while
      // the other buildings move to the flat one. The override is written in both directions each
      // frame, which brings the buildings back once the map is tilted.
      if (building && building->getBuildingKind() != kBuildingKindLandmark) building->orderOverridden = flat ? 1 : 0;
    } else if (kind == POI) {
      auto* poi = dynamic_cast<ServiceLayerStackPOI*>(stack);
      if (!poi) continue;
      // Candidates are cleared even while POIs are switched off, so a stack does not hold on to
      // those of an earlier frame.
      poi->clearCandidates();
      if (showPOI) layoutPOIStacks.push_back(poi);
    } else if (kind == ROAD_NAME) {
      auto* roads = dynamic_cast<ServiceLayerStackRoadname*>(stack);
      if (!roads) continue;
      roads->placedLabels.clear();
      if (showPOI && showRoadName) layoutRoadNameStacks.push_back(roads);
    }
  }
  {
    RenderTimeSection sort(engineContext, LAYOUT_SORT);
    // renderStacks is still unsorted at this point, so the two lists are sorted on their own. The
    // label lists fill up from stack to stack, and the order of the stacks is therefore the order
    // in which labels are added.
    std::stable_sort(layoutPOIStacks.begin(), layoutPOIStacks.end(), stackOrderLess);
    std::stable_sort(layoutRoadNameStacks.begin(), layoutRoadNameStacks.end(), stackOrderLess);
  }
  occupiedLabels.clear();
  static const std::vector<POIObjectData*>& kNoMarkerLabels =
      *new std::vector<POIObjectData*>();  // outlives the exit handlers
  const std::vector<POIObjectData*>& markerLabels =
      markerRenderer ? markerRenderer->getCoverPoiObjects() : kNoMarkerLabels;
  {
    RenderTimeSection layout(engineContext, LAYOUT_ROADNAME_POI);
    for (ServiceLayerStackRoadname* roads : layoutRoadNameStacks)
      roads->placeLabels(viewContext.get(), markerLabels, roadNameLabels);
  }
  {
    RenderTimeSection layout(engineContext, LAYOUT_POI);
    group2Labels.clear();
    for (ServiceLayerStackPOI* poi : layoutPOIStacks) {
      poi->updateLabels(viewContext.get(), markerLabels, group2Labels, occupiedLabels, poiLabels);
    }
  }
  {
    RenderTimeSection occlusion(engineContext, LAYOUT_OCCLUSION_TEST);
    hideRoadNamesUnderPOIs();
  }
  for (ServiceLayerStackRoadname* roads : layoutRoadNameStacks) roads->prepare(viewContext.get(), now);
  for (ServiceLayerStackPOI* poi : layoutPOIStacks) poi->prepare(viewContext.get(), now);
}

// Tests road names against the POIs that are still showing. An overlapped name is not removed but
// marked as fading out, so it can leave the screen gradually. Names that keep their icon when the
// label is hidden are left alone, and so are names that have already faded to 0. With a collision
// margin of 2 and a density of 3 the test uses a margin of 6.
void LayerManager::hideRoadNamesUnderPOIs() {
  if (roadNameLabels.empty() || poiLabels.empty()) return;
  ViewRenderState* state = engineContext ? engineContext->getRenderState() : nullptr;
  const float margin = state ? state->poiCollisionMargin * state->densityScale : 0.0f;
  for (RoadNameObjectData* road : roadNameLabels) {
    if (road->keepIconWhenLabelHidden() || !road->label) continue;
    if (road->label->fadingOut && road->label->fade == 0.0f) continue;
    for (const POIObjectData* poi : poiLabels) {
      if (!poi->blocksRoadNames) continue;
      // A POI with both parts fading out no longer hides a name; one part that stays is enough to
      // hide it.
      const bool shown = (poi->icon && !poi->icon->fadingOut) || (poi->label && !poi->label->fadingOut);
      if (shown && road->overlapsPOI(*poi, margin)) {
        road->label->fadingOut = 1;
        // One overlapping POI settles the matter, so the rest are not tested.
        break;
      }
    }
  }
}

// Draws one frame into the view's own framebuffer. If that framebuffer is not complete, the method
// returns before it clears or draws anything.
void LayerManager::render() {
  if (!viewContext) return;
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(viewContext->getDefaultFramebuffer()));
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return;
  RenderTimeSection map(engineContext, MAP_RENDER);
  RenderTimeSection manager(engineContext, LAYERMANAGER_RENDER);
  glClearColor(247.0f / 255.0f, 243.0f / 255.0f, 230.0f / 255.0f, 1.0f);
  glClearStencil(0);
  // Depth and stencil are cleared together with colour: the 3D buildings start from an empty depth
  // buffer, and the polygons and roads mark pixels in the stencil buffer, where marks from the
  // last frame would mask the wrong ones.
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  RenderTimeSection all(engineContext, RENDER_ALL_LAYERS);
  drawStacks();
  ViewRenderState* state = engineContext ? engineContext->getRenderState() : nullptr;
  if (state && state->showMapValidArea) drawMapValidArea();
}

// The mask holds one bit per kind of line that is switched off, and drawStacks() sets it anew each
// frame. With subway lines off and railroads on it is 0x40, so a stack with that flag is hidden
// and one with only 0x80 is drawn.
bool LayerManager::lineHidden(const ServiceLayerStackData& stack) const {
  return (stack.styleFlags & hiddenLineMask) != 0;
}

// Cuts the sorted list into runs of neighbouring stacks of the same kind, so that a program is set
// up once per run. The kinds A, A, B, A give three runs: two As, one B, one A. The last A is not
// joined to the first two, because B has to be drawn between them.
void LayerManager::drawStacks() {
  ViewRenderState* state = engineContext ? engineContext->getRenderState() : nullptr;
  hiddenLineMask = 0;
  if (state && !state->renderSubwayLines) hiddenLineMask |= 0x40;
  if (state && !state->renderRailroads) hiddenLineMask |= 0x80;
  std::vector<ServiceLayerStackData*> run;
  for (size_t i = 0; i < renderStacks.size(); ++i) {
    run.push_back(renderStacks[i]);
    const int32_t kind = renderStacks[i]->getRenderKind();
    if (i + 1 < renderStacks.size() && renderStacks[i + 1]->getRenderKind() == kind) continue;
    {
      RenderTimeSection section(engineContext, kind);
      drawRun(kind, run);
    }
    run.clear();
  }
  // Popups are drawn after the last run and so lie on top of the map.
  drawPopups();
}

void LayerManager::drawPopups() {
  PickerManager* picker = engineContext ? engineContext->getPickerManager() : nullptr;
  if (!picker) return;
  if (auto shader = shaderAs<TextureVertexPoiShader>(*viewContext, SHADER_TEXTURE_VERTEX_POI)) {
    viewContext->useProgram(shader);
    viewContext->uploadMVPMatrix();
    glActiveTexture(GL_TEXTURE0);
    shader->setConstantFadeAlpha(1.0f);
    // A constant attribute value belongs to the GL context and not to the program, so whatever
    // another draw left in this slot has to be overwritten.
    holdAttribConstant(*shader, shader->usePremultipliedAlphaTextureLocation, -1.0f);
    picker->preparePopups(viewContext.get(), 0);
    picker->drawPopups(viewContext.get());
  } else {
    // Without the program nothing is drawn, but removed popups still go.
    picker->drawPopups(nullptr);
  }
  unbindBuffers();
}

void LayerManager::drawExternal(int phase) {
  for (auto& r : renderers) r->draw(phase, 0);
}

// Picks the draw method for a run of one kind. For the hook kinds the run itself is not used, as
// their stack only marks the moment at which the external renderers draw. A kind without a case
// draws nothing.
void LayerManager::drawRun(int32_t kind, const std::vector<ServiceLayerStackData*>& run) {
  switch (kind) {
    case TILE_BACKGROUND:
      drawTileBackground(run);
      break;
    case TERRAIN_OVERLAY:
      drawImageTiles(run);
      break;
    case POLYGON:
      drawPolygons(run);
      break;
    case ROAD:
      drawRoads(run);
      break;
    case DASH_ROAD:
      drawDashRoads(run);
      break;
    case LINE:
      drawScreenLines(run);
      break;
    case POINT:
      drawPoints(run);
      break;
    case ENVIRONMENT:
      if (environmentStack) {
        environmentStack->skyBandHeight = skyHeight;
        environmentStack->drawEnvironment(viewContext.get(), ENVIRONMENT);
      }
      break;
    case DEBUG_:
      for (ServiceLayerStackData* s : run) {
        s->draw(viewContext.get());
      }
      break;
    case POINT_MARKER:
      drawExternal(ExternalRenderer::POINT_MARKER);
      break;
    case AFTER_2D:
      drawExternal(ExternalRenderer::AFTER_2D);
      break;
    case AFTER_3D:
      drawExternal(ExternalRenderer::AFTER_3D);
      break;
    case AFTER_POI:
      drawExternal(ExternalRenderer::AFTER_POI);
      break;
    case AFTER_POINT_MARKER:
      drawExternal(ExternalRenderer::AFTER_POINT_MARKER);
      break;
    case BEFORE_2D:
      // The environment's part of this phase goes first, so what the external renderers draw can
      // lie over it.
      if (environmentStack) {
        environmentStack->skyBandHeight = skyHeight;
        environmentStack->drawEnvironment(viewContext.get(), BEFORE_2D);
      }
      drawExternal(ExternalRenderer::BEFORE_2D);
      break;
    case BEFORE_3D:
      if (environmentStack) environmentStack->drawEnvironment(viewContext.get(), BEFORE_3D);
      drawExternal(ExternalRenderer::BEFORE_3D);
      break;
    case BEFORE_POI:
      drawExternal(ExternalRenderer::BEFORE_POI);
      break;
    case BEFORE_POINT_MARKER:
      drawExternal(ExternalRenderer::BEFORE_POINT_MARKER);
      break;
    case BUILDING:
      if (!run.empty()) {
        // The draw order of the last stack stands for the whole run. Flat and 3D buildings do not
        // end up in one run, since the hook stacks of the passes between them separate the two in
        // the sorted list.
        drawBuildingRun(run, kind, run.back()->drawOrder());
        if (RenderDataWatcher* counts = renderData(engineContext))
          counts->addTileCounts(BUILDING, 0, static_cast<uint32_t>(run.size()));
      }
      break;
    case TRAFFIC_LINE:
      drawTrafficLines(run);
      break;
    case POI:
      drawPOIs(run);
      break;
    case ROAD_NAME:
      drawRoadNameRun(run);
      break;
    default:
      break;
  }
}

void LayerManager::drawDashRoads(const std::vector<ServiceLayerStackData*>& run) {
  for (ServiceLayerStackData* s : run) {
    if (lineHidden(*s)) continue;
    s->draw(viewContext.get());
  }
  unbindBuffers();
}

void LayerManager::drawTrafficLines(const std::vector<ServiceLayerStackData*>& run) {
  auto shader = shaderAs<ColorShader>(*viewContext, SHADER_COLOR);
  if (!shader) return;
  // The program has to be current before the loop, because pushTileTransform() uploads the matrix
  // to the program in use.
  viewContext->useProgram(shader);
  holdAttribConstant(*shader, shader->alphaLocation, 1.0f);
  viewContext->matrixMode(0);
  for (ServiceLayerStackData* s : run) {
    pushTileTransform(*s);
    s->draw(viewContext.get());
    viewContext->popMatrix();
  }
  unbindBuffers();
}

// Puts the tile's transform on the matrix stack and sends the result to the current program.
// Callers select matrix mode 0 and their program beforehand and pop the matrix after drawing; a
// missing pop would shift everything drawn later. A stack without tile data is drawn with the
// matrix as it stands.
void LayerManager::pushTileTransform(ServiceLayerStackData& stack) {
  viewContext->pushMatrix();
  if (stack.tileData) viewContext->multMatrix(stack.tileData->modelMatrix);
  viewContext->uploadMVPMatrix();
}

// Loads the background image of the style when it is first needed and reuses it while
// backgroundTexture is not 0. It returns false when there is no configuration, no path or no
// usable image, and drawTileBackground() then draws nothing. After a failed load the package is
// reported as broken and the texture stays 0, so the next call looks for a path again.
bool LayerManager::prepareBackgroundImage() {
  if (backgroundTexture != 0) return true;
  auto configuration = engineContext ? engineContext->getConfiguration() : nullptr;
  auto styles = engineContext ? engineContext->getStyleCache() : nullptr;
  if (!configuration || !styles) return false;
  const std::string package = styles->getResourcePackageCode();
  const std::string path = configuration->findResourcePackage(package, "BGIMAGE");
  if (path.empty()) return false;
  TextureParameters parameters;
  parameters.minFilter = GL_NEAREST;
  parameters.magFilter = GL_NEAREST;
  // The repeat mode is needed because drawTileBackground() uses texture coordinates up to
  // textureRepeat, which can be greater than 1.
  parameters.wrapS = GL_REPEAT;
  parameters.wrapT = GL_REPEAT;
  backgroundTexture = loadTextureFromFile(path.c_str(), nullptr, nullptr, parameters);
  if (backgroundTexture == 0) {
    configuration->markBrokenPackage(package);
    return false;
  }
  return true;
}

void LayerManager::drawTileBackground(const std::vector<ServiceLayerStackData*>& run) {
  if (run.empty() || !prepareBackgroundImage()) return;
  auto shader = shaderAs<TextureShader>(*viewContext, SHADER_TEXTURE);
  if (!shader) return;
  viewContext->useProgram(shader);
  glBindTexture(GL_TEXTURE_2D, backgroundTexture);
  unbindBuffers();
  glDisable(GL_DEPTH_TEST);
  if (shader->textureSizeLocation >= 0) glUniform2f(shader->textureSizeLocation, 1.0f, 1.0f);
  shader->setConstantFadeAlpha(1.0f);
  // The first stack's value serves the whole run, since the coordinates are set once before the
  // loop. With r = 4 they run from 0 to 4, and the image repeats four times along each side of a
  // tile.
  const float r = run.front()->textureRepeat;
  const float texCoords[8] = {0, 0, 0, r, r, 0, r, r};
  static const float kPositions[8] = {0, 16383, 0, 0, 16383, 16383, 16383, 0};
  shader->setTexCoordPointer(texCoords, 2);
  shader->setPositionPointer(kPositions, 2);
  viewContext->matrixMode(0);
  for (ServiceLayerStackData* stack : run) {
    // Stacks without a tile and tiles of level 0 get no background.
    if (!stack->tileData || stack->tileData->tileId.level == 0) continue;
    stack->tileData->updateModelMatrix(viewContext.get());
    pushTileTransform(*stack);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    viewContext->popMatrix();
  }
  glBindTexture(GL_TEXTURE_2D, 0);
}

// Draws each image tile as the same quad. The quad's corners and texture coordinates are set once,
// and the loop changes only the texture, the matrix and the tint. The buffers are unbound first
// because both arrays lie in client memory. A stack of another type in the run is skipped before
// it touches the matrix stack.
void LayerManager::drawImageTiles(const std::vector<ServiceLayerStackData*>& run) {
  auto shader = shaderAs<TextureColorMixShader>(*viewContext, SHADER_TEXTURE_COLOR_MIX);
  if (!shader) return;
  viewContext->useProgram(shader);
  unbindBuffers();
  if (shader->textureSizeLocation >= 0) glUniform2f(shader->textureSizeLocation, 1.0f, 1.0f);
  static const float kTexCoords[8] = {0, 0, 0, 1, 1, 0, 1, 1};
  static const float kPositions[8] = {0, 16383, 0, 0, 16383, 16383, 16383, 0};
  shader->setTexCoordPointer(kTexCoords, 2);
  shader->setPositionPointer(kPositions, 2);
  viewContext->matrixMode(0);
  for (ServiceLayerStackData* s : run) {
    auto* image = dynamic_cast<ServiceLayerStackImage*>(s);
    if (!image) continue;
    glBindTexture(GL_TEXTURE_2D, image->getTexture());
    pushTileTransform(*s);
    if (shader->ratioLocation >= 0) glUniform1f(shader->ratioLocation, image->getTintOpacity());
    const Color<unsigned char>& t = image->getTint();
    // Colour bytes become the 0 to 1 range of the uniform: 255 gives 1.0 and 51 gives 0.2.
    if (shader->colorLocation >= 0) glUniform4f(shader->colorLocation, t.r / 255.0f, t.g / 255.0f, t.b / 255.0f, t.a / 255.0f);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    viewContext->popMatrix();
  }
  glBindTexture(GL_TEXTURE_2D, 0);
}

namespace {

void setUniformColor(SolidVertexShader& shader, const Color<unsigned char>& c) {
  const float rgba[4] = {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f};
  shader.setConstantColor(rgba);
}

}  // namespace

// A polygon batch draws twice from the same positions: the fill as triangles
// from the first colours and indices, the outline as lines from the second.
void LayerManager::drawPolygonPart(ServiceLayerStackData& stack, bool outline, bool showVertex) {
  // Uses the program that drawPolygons() has made current. If it is of another type, nothing is
  // drawn.
  auto shader = std::dynamic_pointer_cast<SolidVertexShader>(viewContext->getShaderManager()->currentShader());
  if (!shader) return;
  // Blending is turned off only for a stack with blend 0 and is turned on again at the end, so the
  // method counts on it being enabled on entry.
  const bool blendOff = stack.blend == 0;
  if (blendOff) glDisable(GL_BLEND);
  const bool buffers = getGlCapability().useVertexBuffers != 0;
  const GLenum mode = outline ? GL_LINES : GL_TRIANGLES;
  RenderDataWatcher* counts = outline ? nullptr : renderData(engineContext);
  for (auto& data : stack.vertexData) {
    // An outline needs entries in the second index list, a fill needs vertices. A batch can
    // therefore take part in one of the two calls and be skipped in the other.
    if (!data || (outline ? data->secondIndexCount : data->vertexCount) == 0) continue;
    if (outline) {
      auto style = data->getStyle();
      if (!style || !(style->strokeWidth > 0.0f)) continue;
      // GL centres a line on the edge, and the stencil test set by drawPolygons() masks the half
      // that lies over the fill, so twice the width is asked for. The result is clamped to the
      // driver's range: with a range of 1 to 8, a stroke of 3 gives 6 and a stroke of 5 gives 8
      // instead of 10.
      glLineWidth(std::min(std::max(style->strokeWidth * 2.0f, lineWidthRange[0]), lineWidthRange[1]));
    }
    if (counts) {
      const uint32_t vertices = static_cast<uint32_t>(data->vertexCount);
      counts->addDrawCounts(POLYGON, vertices, vertices / 3, 1);
    }
    const bool uniform = outline ? data->hasUniformSecondColor : data->hasUniformColor;
    const Color<unsigned char>& uniformColor = outline ? data->uniformSecondColor : data->uniformColor;
    const int32_t indexCount = outline ? data->secondIndexCount : data->indexCount;
    if (buffers) {
      data->upload();
      // One colour for the whole batch is set as a constant, so no colour array is read. Otherwise
      // each vertex takes its own colour from the array.
      if (uniform) {
        setUniformColor(*shader, uniformColor);
      } else {
        // A pointer call remembers the array buffer bound at that moment, so each buffer is bound
        // just before its own call. The null pointers here and below are offsets: they mean the
        // start of the bound buffer.
        glBindBuffer(GL_ARRAY_BUFFER, outline ? data->secondColorBuffer : data->colorBuffer);
        shader->setColorPointerUByte(nullptr, 4);
      }
      glBindBuffer(GL_ARRAY_BUFFER, data->positionBuffer);
      shader->setPositionPointer(nullptr, 2);
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, outline ? data->secondIndexBuffer : data->indexBuffer);
      glDrawElements(mode, indexCount, GL_UNSIGNED_SHORT, nullptr);
    } else {
      unbindBuffers();
      if (uniform)
        setUniformColor(*shader, uniformColor);
      else
        shader->setColorPointerUByte((outline ? data->secondColors : data->colors).data(), 4);
      shader->setPositionPointer(data->positions2D.data(), 2);
      glDrawElements(mode, indexCount, GL_UNSIGNED_SHORT, (outline ? data->secondIndices : data->indices).data());
    }
    if (showVertex) {
      static const float kRed[4] = {1, 0, 0, 1};
      shader->setConstantColor(kRed);
      glDrawArrays(GL_POINTS, 0, data->vertexCount);
    }
  }
  unbindBuffers();
  if (blendOff) glEnable(GL_BLEND);
}

// Draws the fills of all stacks first and their outlines after, so that the fill of a later stack
// cannot cover the outline of an earlier one. A stack with a stencil value of 1 or more leaves
// that value in the stencil buffer where it is filled, and its outline is then drawn only outside
// the marked pixels. Without the outline setting the stencil buffer is not used and the second
// loop skips each stack.
void LayerManager::drawPolygons(const std::vector<ServiceLayerStackData*>& run) {
  auto shader = shaderAs<SolidVertexShader>(*viewContext, SHADER_SOLID_VERTEX);
  if (!shader) return;
  ViewRenderState* state = engineContext ? engineContext->getRenderState() : nullptr;
  const bool outline = state ? state->showRoadOutline : true;
  const bool showVertex = state && state->getProperty("SHOW_VERTEX") == "TRUE";
  const int32_t buildingType = state ? state->buildingSettings.getShowType() : kBuildingShowNone;
  std::vector<ServiceLayerStackData*> drawn;
  for (ServiceLayerStackData* s : run) {
    // Stacks flagged as buildings are drawn here only when the setting asks for flat buildings,
    // alone or together with extruded ones.
    if (s->styleFlags == kStackBuilding && buildingType != kBuildingShowFlat &&
        buildingType != kBuildingShowFlatAndExtruded)
      continue;
    drawn.push_back(s);
  }
  viewContext->useProgram(shader);
  shader->setConstantFadeAlpha(1.0f);
  glLineWidth(2.0f);
  glDisable(GL_STENCIL_TEST);
  glStencilOp(GL_KEEP, GL_REPLACE, GL_REPLACE);
  viewContext->matrixMode(0);
  for (ServiceLayerStackData* s : drawn) {
    pushTileTransform(*s);
    if (s->stencilValue >= 1 && outline) {
      glEnable(GL_STENCIL_TEST);
      // The mask equals the reference, so the masked stencil value can't be greater and the test
      // passes wherever the fill lies. What matters is the GL_REPLACE set above, which writes the
      // value into those pixels.
      glStencilFunc(GL_GEQUAL, s->stencilValue, static_cast<GLuint>(s->stencilValue));
    } else {
      glDisable(GL_STENCIL_TEST);
    }
    drawPolygonPart(*s, false, showVertex);
    viewContext->popMatrix();
  }
  // The outlines only read the marks. Were they to go on writing, one outline would change what
  // the next is tested against.
  glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
  for (ServiceLayerStackData* s : drawn) {
    if (!(s->stencilValue >= 1 && outline)) continue;
    pushTileTransform(*s);
    glEnable(GL_STENCIL_TEST);
    // Passes where the pixel lacks at least one bit of the value. For a value of 2, pixels holding
    // 0 or 1 take the line, while pixels holding 2 or 3 do not.
    glStencilFunc(GL_NOTEQUAL, s->stencilValue, static_cast<GLuint>(s->stencilValue));
    drawPolygonPart(*s, true, false);
    glDisable(GL_STENCIL_TEST);
    viewContext->popMatrix();
  }
  glDisable(GL_STENCIL_TEST);
  unbindBuffers();
  // The whole run counts, also the stacks the building setting left out.
  if (RenderDataWatcher* counts = renderData(engineContext)) {
    counts->addTileCounts(POLYGON, 0, static_cast<uint32_t>(run.size()));
  }
}

// Draws roads in two passes over the same stacks. The first draws the road surfaces and writes 1
// into the stencil buffer for their pixels; the second draws the outlines only where no 1 stands.
// Where two roads cross, the outline of one therefore does not cut through the surface of the
// other. This works only if each surface is drawn before the first outline.
void LayerManager::drawRoads(const std::vector<ServiceLayerStackData*>& run) {
  auto shader = viewContext->getShaderManager() ? shaderAs<QELShader>(*viewContext, SHADER_BUFFERED_LINE) : nullptr;
  if (!shader) return;
  viewContext->useProgram(shader);
  viewContext->matrixMode(0);
  glEnable(GL_STENCIL_TEST);
  glStencilFunc(GL_ALWAYS, 1, 0xff);
  glStencilOp(GL_REPLACE, GL_REPLACE, GL_REPLACE);
  for (ServiceLayerStackData* s : run) {
    s->draw(viewContext.get());
  }
  glStencilFunc(GL_NOTEQUAL, 1, 0xff);
  glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
  for (ServiceLayerStackData* s : run) {
    s->drawOutline(viewContext.get());
  }
  glDisable(GL_STENCIL_TEST);
  unbindBuffers();
}

// The points of these lines are turned into screen pixels on the CPU, so one pair of screen
// matrices serves the whole run and no tile transform is pushed.
void LayerManager::drawScreenLines(const std::vector<ServiceLayerStackData*>& run) {
  auto shader = shaderAs<LineShader>(*viewContext, SHADER_LINE);
  if (!shader) return;
  viewContext->useProgram(shader);
  viewContext->pushScreenMatrices();
  viewContext->uploadMVPMatrix();
  holdAttribConstant(*shader, shader->alphaLocation, 1.0f);
  for (ServiceLayerStackData* s : run) {
    if (!lineHidden(*s)) drawScreenLineStack(*s);
  }
  viewContext->popScreenMatrices();
  unbindBuffers();
}

// Makes the vertices of a stack's lines anew on each call, because they depend on the camera. Each
// segment is clipped to the visible ground in tile units, projected to screen pixels and given its
// distance along the line as a texture coordinate; the result is then uploaded and drawn.
// drawScreenLines() must have pushed the screen matrices before.
void LayerManager::drawScreenLineStack(ServiceLayerStackData& stack) {
  auto shader = shaderAs<LineShader>(*viewContext, SHADER_LINE);
  if (!shader || !stack.tileData) return;
  viewContext->useProgram(shader);
  const TileGeoFrame& frame = stack.tileData->geoFrame;
  Camera& camera = viewContext->getCamera();
  const Vector2<double>* corners = camera.getGroundArea().getCorners();
  Vector2<float> quad[4];
  for (int i = 0; i < 4; ++i) {
    // Brings the corners of the visible ground into tile units, where the points of the line lie:
    // with a unitSize of 0.5, a corner 100 world units from the origin becomes 200. The
    // subtraction is done in double, so large world coordinates do not lose precision before they
    // are narrowed to float.
    quad[i] = Vector2<float>(static_cast<float>((corners[i].x - frame.originX) / frame.unitSize),
                             static_cast<float>((corners[i].y - frame.originY) / frame.unitSize));
  }
  const bool buffers = getGlCapability().useVertexBuffers != 0;
  for (auto& base : stack.vertexData) {
    auto* line = dynamic_cast<LineVertexData*>(base.get());
    if (!line || !(line->lineWidth > 0.0f)) continue;
    glLineWidth(line->lineWidth);
    const float color[4] = {line->red, line->green, line->blue, line->opacity};
    shader->setConstantColor(color);
    if (shader->dashlineLocation >= 0) glUniform4fv(shader->dashlineLocation, 1, line->dashline);
    const size_t indexCount = line->indices.size();
    // The loops below append to linePositions and lineTexCoords, so both have to be empty from
    // here on.
    line->reservePoints(static_cast<int>(indexCount));
    const auto& points = line->positions2D;
    for (size_t i = 0; i + 1 < indexCount; i += 2) {
      const uint16_t a = line->indices[i], b = line->indices[i + 1];
      // An index past the end of the points drops its segment instead of reading outside the
      // array.
      if (a >= points.size() || b >= points.size()) continue;
      Vector2<float> clipped[2];
      if (!clipSegmentToQuad(points[a], points[b], quad, clipped)) continue;
      line->linePositions.push_back(clipped[0]);
      line->linePositions.push_back(clipped[1]);
    }
    // Tile units to screen pixels, with the distance along connected runs.
    auto& list = line->linePositions;
    float distance = 0.0f;
    Vector2<float> previousTile, previousScreen;
    bool hasPrevious = false;
    for (size_t i = 0; i + 1 < list.size(); i += 2) {
      const Vector2<float> aTile = list[i], bTile = list[i + 1];
      Vector2<float> aScreen, bScreen;
      // A segment that starts where the last one ended reuses the projected point and carries the
      // distance on; after a gap or a clipped end the distance starts again at 0. Two joined
      // segments of 30 and 20 pixels get the coordinates 0 to 30 and 30 to 50, and a separate
      // third one begins at 0. This keeps a pattern along the line from restarting at each joint.
      if (hasPrevious && aTile == previousTile) {
        aScreen = previousScreen;
      } else {
        camera.worldToScreen(Vector2<double>(frame.originX + aTile.x * frame.unitSize,
                                             frame.originY + aTile.y * frame.unitSize), aScreen);
        distance = 0.0f;
      }
      camera.worldToScreen(Vector2<double>(frame.originX + bTile.x * frame.unitSize,
                                           frame.originY + bTile.y * frame.unitSize), bScreen);
      line->lineTexCoords.push_back({distance, 0.0f});
      distance += (bScreen - aScreen).length();
      line->lineTexCoords.push_back({distance, 0.0f});
      // The pixels replace the tile units in the same list. This is possible because both ends
      // were copied at the top of the loop.
      list[i] = aScreen;
      list[i + 1] = bScreen;
      previousTile = bTile;
      previousScreen = bScreen;
      hasPrevious = true;
    }
    // The upload waits until the list holds pixels and one texture coordinate per point.
    line->upload();
    if (line->pointCount >= 1) {
      if (buffers) {
        if (line->positionBuffer == 0 || line->lineTexCoordBuffer == 0) line->upload();
        glBindBuffer(GL_ARRAY_BUFFER, line->lineTexCoordBuffer);
        shader->setTexCoordPointer(nullptr, 2);
        glBindBuffer(GL_ARRAY_BUFFER, line->positionBuffer);
        shader->setPositionPointer(nullptr, 2);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
      } else {
        shader->setTexCoordPointer(line->lineTexCoords.data(), 2);
        shader->setPositionPointer(line->linePositions.data(), 2);
      }
      glDrawArrays(GL_LINES, 0, line->pointCount);
    }
    if (RenderDataWatcher* counts = renderData(engineContext)) {
      const uint32_t vertices = static_cast<uint32_t>(std::max(line->vertexCount, 0));
      counts->addDrawCounts(LINE, vertices, vertices / 3, 1);
    }
  }
}

// The program and its constant attributes are set once for the run. No tile transform is pushed,
// so placing the points is left to each stack's draw().
void LayerManager::drawPoints(const std::vector<ServiceLayerStackData*>& run) {
  auto shader = shaderAs<TextureVertexPoiShader>(*viewContext, SHADER_TEXTURE_VERTEX_POI);
  if (!shader) return;
  viewContext->useProgram(shader);
  viewContext->matrixMode(0);
  shader->setConstantFadeAlpha(1.0f);
  holdAttribConstant(*shader, shader->usePremultipliedAlphaTextureLocation, -1.0f);
  for (ServiceLayerStackData* s : run) {
    s->draw(viewContext.get());
  }
  unbindBuffers();
}

// The names are drawn from roadNameLabels, which layoutLabels() has filled, and not from the run.
// The run's stacks serve two debug overlays: the bounding boxes and the lines of the road network.
// The network lines depend only on their own setting and show even when the names are off. Without
// a render state the names are drawn and the overlays are not.
void LayerManager::drawRoadNameRun(const std::vector<ServiceLayerStackData*>& run) {
  ViewRenderState* state = engineContext ? engineContext->getRenderState() : nullptr;
  if (run.empty()) return;
  const bool showNames = !state || (state->showPOI && state->showRoadName);
  if (showNames) {
    drawRoadNames();
    if (state && state->showPOIBBox) {
      if (auto shader = shaderAs<SolidVertexShader>(*viewContext, SHADER_SOLID_VERTEX)) {
        viewContext->useProgram(shader);
        const float margin = state->poiCollisionMargin * state->densityScale;
        for (ServiceLayerStackData* s : run) {
          s->drawBoundingBoxes(viewContext.get(), margin);
        }
      }
    }
  }
  if (state && state->showRoadNetworkLine) {
    if (auto shader = shaderAs<SolidVertexShader>(*viewContext, SHADER_SOLID_VERTEX)) {
      viewContext->useProgram(shader);
      viewContext->matrixMode(0);
      shader->setConstantFadeAlpha(1.0f);
      for (ServiceLayerStackData* s : run) {
        pushTileTransform(*s);
        // The path lines are drawn under the tile's transform, unlike the boxes above.
        s->drawPathLines(viewContext.get());
        viewContext->popMatrix();
      }
      viewContext->matrixMode(0);
    }
  }
}

void LayerManager::drawRoadNames() {
  if (roadNameLabels.empty()) return;
  auto shader = shaderAs<TextureVertexPoiShader>(*viewContext, SHADER_TEXTURE_VERTEX_POI);
  if (!shader) return;
  POILabel::BatchMap batches;
  // The quads of all names are gathered by texture page before anything is drawn, so a page is
  // bound once however many names use it.
  for (RoadNameObjectData* road : roadNameLabels) road->appendToBatches(viewContext.get(), batches);
  viewContext->useProgram(shader);
  viewContext->pushScreenMatrices();
  viewContext->uploadMVPMatrix();
  glActiveTexture(GL_TEXTURE0);
  glDisable(GL_CULL_FACE);
  for (auto& [page, batch] : batches) {
    if (!page || batch.isEmpty()) continue;
    // Elsewhere this size is 1 by 1 for coordinates from 0 to 1. The batches carry texel pairs
    // instead, so the program needs the size of the page, and pages can differ.
    if (shader->textureSizeLocation >= 0)
      glUniform2f(shader->textureSizeLocation, static_cast<float>(page->width()), static_cast<float>(page->height()));
    const_cast<TextPage*>(page)->bind();
    batch.draw(viewContext.get());
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  viewContext->popScreenMatrices();
  // The batches fed the fade value from their own arrays, which are freed when this method
  // returns. Going back to a constant keeps later draws from depending on them.
  shader->setConstantFadeAlpha(1.0f);
  holdAttribConstant(*shader, shader->usePremultipliedAlphaTextureLocation, -1.0f);
}

// Draws the POI stacks in their sorted order and, if asked for, their bounding boxes in a second
// loop, so the boxes lie over the icons and texts. With POIs switched off it returns before
// counting the run. If the program is missing, the boxes and the count still follow.
void LayerManager::drawPOIs(const std::vector<ServiceLayerStackData*>& run) {
  ViewRenderState* state = engineContext ? engineContext->getRenderState() : nullptr;
  if (run.empty() || (state && !state->showPOI)) return;
  if (auto shader = shaderAs<TextureVertexPoiShader>(*viewContext, SHADER_TEXTURE_VERTEX_POI)) {
    RenderTimeSection section(engineContext, POI_RENDER);
    viewContext->useProgram(shader);
    viewContext->uploadMVPMatrix();
    glActiveTexture(GL_TEXTURE0);
    shader->setConstantFadeAlpha(1.0f);
    holdAttribConstant(*shader, shader->usePremultipliedAlphaTextureLocation, -1.0f);
    for (ServiceLayerStackData* s : run) {
      s->draw(viewContext.get());
    }
  }
  if (state && state->showPOIBBox) {
    RenderTimeSection section(engineContext, POI_RENDER_BBOX);
    if (auto shader = shaderAs<SolidVertexShader>(*viewContext, SHADER_SOLID_VERTEX)) {
      viewContext->useProgram(shader);
      viewContext->matrixMode(0);
      // The same product of margin and density as in hideRoadNamesUnderPOIs(), so the boxes are
      // drawn with the distance that the overlap test uses.
      const float margin = state->poiCollisionMargin * state->densityScale;
      for (ServiceLayerStackData* s : run) {
        s->drawBoundingBoxes(viewContext.get(), margin);
      }
      unbindBuffers();
    }
  }
  if (RenderDataWatcher* counts = renderData(engineContext)) {
    counts->addTileCounts(POI, 0, static_cast<uint32_t>(run.size()));
  }
}

void LayerManager::drawMapValidArea() {
  ViewRenderState* state = engineContext ? engineContext->getRenderState() : nullptr;
  auto shader = shaderAs<ColorShader>(*viewContext, SHADER_COLOR);
  if (!state || !shader) return;
  const MapValidArea& area = state->mapValidArea;
  Camera& camera = viewContext->getCamera();
  const Vector2<float> a = camera.worldToLocal(Vector2<double>(area.x, area.y));
  const Vector2<float> b = camera.worldToLocal(Vector2<double>(area.x + area.width, area.y + area.height));
  // Two opposite corners are enough for a rectangle. The eight points are read in pairs: the edge
  // at a.y, the edge at b.y, the edge at a.x and the edge at b.x.
  const float lines[16] = {a.x, a.y, b.x, a.y, a.x, b.y, b.x, b.y, a.x, a.y, a.x, b.y, b.x, a.y, b.x, b.y};
  static const float kColor[4] = {0.0f, 0.5f, 1.0f, 1.0f};
  viewContext->useProgram(shader);
  viewContext->uploadMVPMatrix();
  unbindBuffers();
  shader->setConstantColor(kColor);
  holdAttribConstant(*shader, shader->alphaLocation, 1.0f);
  glLineWidth(20.0f);
  shader->setPositionPointer(lines, 2);
  glDrawArrays(GL_LINES, 0, 8);
}

// Sorts out and prepares the buildings of a run, then draws them by pass: 7 is kPass3D and 3 is
// kPassFlatMap, and for another order nothing is drawn. Preparing comes first because it fills the
// lists that the draw methods read. The solid vertex program is made current at the end, whichever
// building program was used.
void LayerManager::drawBuildingRun(const std::vector<ServiceLayerStackData*>& run, int32_t kind, int32_t order) {
  {
    RenderTimeSection section(engineContext, PREPARE_BUILDING_3D);
    prepareBuildings(run, kind, order);
  }
  {
    RenderTimeSection section(engineContext, RENDER_BUILDING_3D);
    if (order == 7) {
      drawBuildings3D();
    } else if (order == 3) {
      drawFlatBuildings(buildingsFlat);
    }
  }
  if (auto solid = shaderAs<SolidVertexShader>(*viewContext, SHADER_SOLID_VERTEX)) viewContext->useProgram(solid);
}

void LayerManager::collectRenderableBuildingStacks(const std::vector<ServiceLayerStackData*>& run) {
  // The lists are emptied before the early returns, so a run with nothing to show can't draw the
  // stacks of the run before.
  buildings3D.clear();
  buildingsFlat.clear();
  landmarks.clear();
  if (run.empty()) return;
  ViewRenderState* state = engineContext ? engineContext->getRenderState() : nullptr;
  const int32_t type = state ? state->buildingSettings.getShowType() : kBuildingShowNone;
  // The show type is read as a set of bits, so one value can ask for flat and extruded buildings
  // at once.
  const bool showFlat = (type & kBuildingShowFlat) != 0, showExtruded = (type & kBuildingShowExtruded) != 0;
  const bool showLandmark = state && state->showLandmark;
  const bool flat = viewContext->getCameraState().getTilt() == 0.0f;
  // An untilted map shows no extruded buildings. If flat ones are off as well and no models are to
  // be shown, there is nothing left to collect.
  if (!showFlat && flat && !(hasModelLayer && showLandmark)) return;
  for (ServiceLayerStackData* s : run) {
    auto* stack = dynamic_cast<ServiceLayerStackBuilding*>(s);
    const int32_t buildingKind = stack ? stack->getBuildingKind() : 0;
    if (flat) {
      if (buildingKind == kBuildingKindFootprint && showFlat) buildingsFlat.push_back(stack);
      if (buildingKind == kBuildingKindLandmark) landmarks.push_back(stack);
      continue;
    }
    if (buildingKind == kBuildingKindLandmark) {
      landmarks.push_back(stack);
      continue;
    }
    // A kind other than footprint or landmark is logged, but a stack of the right type still goes
    // on and is drawn as an extruded building.
    if (buildingKind != kBuildingKindFootprint) {
      const int line = (state && state->buildingSettings.getFilterMode() == kBuildingFilterNeverFlat) ? 1760 : 1741;
      logAssertion(kSourcePath, "collectRenderableBuildingStacks", line);
      if (!stack) continue;  // nothing to draw it with
    }
    if (showExtruded) buildings3D.push_back(stack);
  }
}

// Sorts the run into the three lists and then lets each stack prepare for the visible area.
// Without a buildingQuad the lists are filled but nothing is prepared. One drawnBuildingIds is
// handed to the stacks in turn, buildings before landmarks, and layoutLabels() empties it for each
// new frame.
void LayerManager::prepareBuildings(const std::vector<ServiceLayerStackData*>& run, int32_t, int32_t order) {
  collectRenderableBuildingStacks(run);
  if (!buildingQuad) return;
  auto clampToInt = [](double v) {
    // NaN is the one value not equal to itself, and it becomes 0. Other values are clamped before
    // the cast, since converting a double outside the range of int32_t is undefined.
    if (!(v == v)) return int32_t(0);
    v = std::min(std::max(v, double(INT32_MIN)), double(INT32_MAX));
    return static_cast<int32_t>(v);
  };
  // The box starts as the first corner, with equal minimum and maximum, and grows to take in the
  // other three. The array holds x and y in turn, so corner i stands at 2 * i and 2 * i + 1. The
  // corners (0, 0), (10, 0), (10, 5) and (0, 5) give bounds of 0, 10, 5, 0, with the greater y
  // before the smaller.
  Box2<double> quad{buildingQuad[0], buildingQuad[0], buildingQuad[1], buildingQuad[1]};
  for (int i = 1; i < 4; ++i) quad.extend(buildingQuad[2 * i], buildingQuad[2 * i + 1]);
  const int32_t bounds[4] = {clampToInt(quad.minX), clampToInt(quad.maxX), clampToInt(quad.maxY),
                             clampToInt(quad.minY)};
  if (order == 7) {
    {
      RenderTimeSection section(engineContext, BUILDING_prepareRender3D);
      for (ServiceLayerStackBuilding* s : buildings3D)
        s->prepareRender3D(viewContext.get(), buildingQuad, bounds, drawnBuildingIds);
    }
    // Landmarks are prepared for an area of their own if one is set, and otherwise for the same
    // area as the buildings.
    const double* models = landmarkQuad ? landmarkQuad : buildingQuad;
    for (ServiceLayerStackBuilding* s : landmarks) s->prepareRender3D(viewContext.get(), models, bounds, drawnBuildingIds);
  } else if (order == 3) {
    RenderTimeSection section(engineContext, BUILDING_prepareRender2D);
    for (ServiceLayerStackBuilding* s : buildingsFlat)
      s->prepareRender2D(viewContext.get(), buildingQuad, bounds, drawnBuildingIds);
  }
}

// Works like pushTileTransform() but also scales the heights: a scale of 0 presses a building flat
// onto the ground, and 1 leaves it as it is. The tile's matrix is brought up to date before it is
// used. The caller pops the matrix after drawing.
void LayerManager::pushBuildingTransform(ServiceLayerStackData& stack, float heightScale) {
  viewContext->pushMatrix();
  viewContext->scale(1.0f, 1.0f, heightScale);
  if (stack.tileData) {
    stack.tileData->updateModelMatrix(viewContext.get());
    viewContext->multMatrix(stack.tileData->modelMatrix);
  }
  viewContext->uploadMVPMatrix();
}

// Draws in two steps: first depth alone, then colour only where the depth matches exactly. Each
// pixel thus takes its colour from the nearest surface, and walls hidden behind a translucent
// building do not show through it. The colour step must use the same transform and height scale as
// the depth step, or the depths would differ and the pixels be rejected.
void LayerManager::drawBuildings3D() {
  ViewRenderState* state = engineContext ? engineContext->getRenderState() : nullptr;
  const float h = state ? state->buildingSettings.getHeight() : 1.0f;
  glEnable(GL_DEPTH_TEST);
  if (!buildings3D.empty() || !landmarks.empty()) drawBuildingDepth(buildings3D, landmarks);
  if (!buildings3D.empty()) {
    auto program = ServiceLayerStackBuilding::selectBuildingProgram(viewContext.get(), state, false);
    if (program) {
      viewContext->useProgram(program);
      // A new style or a GL release left the pattern program without its atlas.
      auto copycat = std::dynamic_pointer_cast<CopycatBuildingShader>(program);
      if (copycat && copycat->patternDirty) loadStylePattern(*copycat, engineContext);
      program->beginDraw(viewContext.get(), kBuildingPassExtruded);
      glDepthFunc(GL_EQUAL);
      viewContext->matrixMode(0);
      for (ServiceLayerStackBuilding* s : buildings3D) {
        // The depth step skips the same stacks, so none is coloured here without having laid down
        // its depth.
        if (s->drawOrder() != kPass3D) continue;
        pushBuildingTransform(*s, h);
        s->drawColor(viewContext.get());
        viewContext->popMatrix();
      }
      program->endDraw();
    }
    if (state && state->buildingSettings.getShowOutline3D()) {
      // Lines are no part of the depth step, so their depths need not match the stored ones
      // exactly. They are tested for lying in front instead.
      glDepthFunc(GL_LESS);
      if (auto plain = shaderAs<BuildingShader>(*viewContext, SHADER_BUILDING)) {
        viewContext->useProgram(plain);
        viewContext->matrixMode(0);
        plain->beginDraw(viewContext.get(), kBuildingPassOutline);
        for (ServiceLayerStackBuilding* s : buildings3D) {
          if (s->drawOrder() != kPass3D) continue;
          pushBuildingTransform(*s, h);
          s->drawLines(viewContext.get());
          viewContext->popMatrix();
        }
        plain->endDraw();
      }
    }
  }
  // The landmarks' depth was written together with that of the buildings, so models and buildings
  // hide each other correctly whichever is coloured first.
  drawLandmarks();
  glDisable(GL_DEPTH_TEST);
}

void LayerManager::drawBuildingDepth(const std::vector<ServiceLayerStackBuilding*>& buildings,
                                     const std::vector<ServiceLayerStackBuilding*>& models) {
  auto depth = shaderAs<DepthOnlyShader>(*viewContext, SHADER_DEPTH_ONLY);
  if (!depth) return;
  ViewRenderState* state = engineContext ? engineContext->getRenderState() : nullptr;
  const float h = state ? state->buildingSettings.getHeight() : 1.0f;
  viewContext->useProgram(depth);
  // Set here each time, because the colour step of an earlier call can leave GL_EQUAL in force,
  // and against a cleared depth buffer that would let hardly anything through.
  glDepthFunc(GL_LESS);
  glDisable(GL_BLEND);
  // With the colour mask off these draws fill the depth buffer and leave the picture unchanged.
  // The mask is a global state and has to be restored below, or nothing drawn later would be
  // visible.
  glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  viewContext->matrixMode(0);
  for (ServiceLayerStackBuilding* s : buildings) {
    if (s->drawOrder() != kPass3D) continue;
    pushBuildingTransform(*s, h);
    s->drawDepth(viewContext.get());
    viewContext->popMatrix();
  }
  for (ServiceLayerStackBuilding* s : models) s->drawDepth(viewContext.get());  // models place themselves
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glEnable(GL_BLEND);
}

// Colours the models against the depths that drawBuildingDepth() has written for them, so it has
// to run after that method and with the depth test on. The depth function goes back to GL_LESS at
// the end.
void LayerManager::drawLandmarks() {
  if (landmarks.empty()) return;
  glDepthFunc(GL_EQUAL);
  unbindBuffers();
  if (auto model = shaderAs<QELShader>(*viewContext, SHADER_MODEL)) viewContext->useProgram(model);
  for (ServiceLayerStackBuilding* s : landmarks) s->drawColor(viewContext.get());
  glDepthFunc(GL_LESS);
}

// Draws buildings as flat shapes by scaling their heights to 0. It does not turn on the depth
// test, so the order of the list decides what lies on top. The outline and the debug points of a
// stack follow its own fill directly and share its transform.
void LayerManager::drawFlatBuildings(const std::vector<ServiceLayerStackBuilding*>& list) {
  if (list.empty()) return;
  auto plain = shaderAs<BuildingShader>(*viewContext, SHADER_BUILDING);
  if (!plain) return;
  ViewRenderState* state = engineContext ? engineContext->getRenderState() : nullptr;
  const bool outline = state && state->buildingSettings.getShowOutline2D();
  const bool showVertex = state && state->getProperty("SHOW_VERTEX") == "TRUE";
  viewContext->useProgram(plain);
  plain->beginDraw(viewContext.get(), kBuildingPassFlat);
  viewContext->matrixMode(0);
  for (ServiceLayerStackBuilding* s : list) {
    pushBuildingTransform(*s, 0.0f);
    s->drawFlat(viewContext.get());
    if (outline) s->drawLines(viewContext.get());
    if (showVertex) s->drawPoints(viewContext.get());
    viewContext->popMatrix();
  }
  plain->endDraw();
}

// Offers a tap to each possible target in turn and stops at the first that takes it: the external
// renderers' first pass, the markers, the renderers' second pass and then the POIs. With POIs
// switched off the last step is left out.
bool LayerManager::pick(int32_t x, int32_t y, int32_t type) {
  for (int pass = 0; pass < 2; ++pass) {
    for (auto& r : renderers) {
      if (r->pick(type, pass, float(x), float(y))) return true;
    }
    // Markers answer between the two renderer passes.
    if (pass == 0) {
      MarkerManager* markers = engineContext ? engineContext->getMarkerManager() : nullptr;
      if (markers && markers->pick(viewContext.get(), x, y)) return true;
    }
  }
  ViewRenderState* state = engineContext ? engineContext->getRenderState() : nullptr;
  if (state && !state->showPOI) return false;
  // The last drawn POI lies on top: it gets the tap first.
  for (auto it = renderStacks.rbegin(); it != renderStacks.rend(); ++it) {
    if ((*it)->getRenderKind() != POI) continue;
    // The coordinates pass through 16 unsigned bits before they become floats. A value from 0 to
    // 65535 is unchanged, while -1 turns into 65535.
    if ((*it)->pickObject(static_cast<float>(static_cast<uint16_t>(x)), static_cast<float>(static_cast<uint16_t>(y))))
      return true;
  }
  return false;
}

// Looks through the POI stacks of the last update() in draw order and returns the rectangle of the
// first object with this id, so if several tiles hold the object, the earliest stack answers. Four
// negative zeros mean that nothing was found or that POIs are switched off; they compare equal to
// 0, so an ordinary test against 0 recognises them.
ScreenBounds LayerManager::getPOIScreenBounds(uint32_t objectId) const {
  const ScreenBounds none{-0.0f, -0.0f, -0.0f, -0.0f};
  ViewRenderState* state = engineContext ? engineContext->getRenderState() : nullptr;
  if (state && !state->showPOI) return none;
  for (ServiceLayerStackData* stack : renderStacks) {
    if (stack->getRenderKind() != POI) continue;
    auto* poi = dynamic_cast<ServiceLayerStackPOI*>(stack);
    if (!poi) continue;
    if (POIObjectData* object = poi->findById(objectId)) return object->getScreenRect();
  }
  return none;
}

}  // namespace qel
