// Base of every per-tile render stack: the numbers that decide when and in
// which order a stack is drawn, and the drawable content it owns.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qel {

// Render kinds of the stacks; the same numbers name the profiler's sections.
enum RenderKind : int32_t {
  INVALID = 0,
  TILE_BACKGROUND = 1,
  TERRAIN_OVERLAY = 2,
  POLYGON = 3,
  ROAD = 4,
  DASH_ROAD = 5,
  LINE = 6,
  POINT = 7,
  ENVIRONMENT = 8,
  BUILDING_2D = 9,
  BUILDING = 10,
  TRAFFIC_LINE = 11,
  CUSTOM_POLYGON = 12,
  ROAD_NAME = 13,
  CIRCLE = 14,
  CUSTOM_LINE = 15,
  POI = 16,
  MARKER = 17,
  DEBUG_ = 18,
  POINT_MARKER = 19,
  AFTER_2D = 20,
  AFTER_3D = 21,
  AFTER_POI = 22,
  AFTER_POINT_MARKER = 23,
  BEFORE_2D = 24,
  BEFORE_3D = 25,
  BEFORE_POI = 26,
  BEFORE_POINT_MARKER = 27,
  MAP_RENDER = 28,
  LAYERMANAGER_RENDER = 29,
  BUILD_RENDER_STACK = 30,
  RENDER_ALL_LAYERS = 31,
  RENDER_BUILDING_3D = 40,
  POI_UPDATE = 42,
  POI_RENDER = 43,
  POI_PREPARE_DATA = 44,
  POI_RENDER_SYMBOL = 45,
  POI_RENDER_TEXT = 46,
  POI_RENDER_BBOX = 47,
  UPDATE_SCREEN_LAYOUT = 52,
  PREPARE_BUILDING_3D = 53,
  LAYOUT_SORT = 55,
  LAYOUT_ROADNAME_POI = 56,
  LAYOUT_POI = 57,
  LAYOUT_OCCLUSION_TEST = 58,
  BUILDING_prepareRender3D = 59,
  BUILDING_prepareRender2D = 60,
};

class ObjectData;
class QELStackStyle;
class ServiceLayerTileData;
class StackInfo;
class TileStack;
class VertexData;
class ViewContext;

class ServiceLayerStackData {
 public:
  explicit ServiceLayerStackData(ServiceLayerTileData* tileData);
  virtual ~ServiceLayerStackData();
  ServiceLayerStackData(const ServiceLayerStackData&) = delete;
  ServiceLayerStackData& operator=(const ServiceLayerStackData&) = delete;

  // Builds the content on a worker thread; the base builds nothing.
  virtual void processStack(const TileStack* tileStack, const StackInfo* stackInfo, const QELStackStyle* stackStyle);
  virtual bool pickObject(float x, float y);
  // Once per tile on the GL thread: uploads every vertex batch.
  virtual void upload(ViewContext* viewContext);
  virtual void prepare(ViewContext* viewContext, int64_t now);
  virtual int32_t getStackCode() const { return stackCode; }
  virtual void setStackCode(int32_t code) { stackCode = code; }
  virtual int32_t getRenderKind() const { return renderKind; }
  virtual void setRenderKind(int32_t kind) { renderKind = kind; }
  virtual void onHidden();
  // The stack's drawing in the pass of its render kind, with the program the
  // layer manager made current for the run; the base draws nothing.
  virtual void draw(ViewContext* viewContext);
  // Roads draw twice: draw gives the fill, drawOutline afterwards the casing
  // where no fill lies. The base draws no outline.
  virtual void drawOutline(ViewContext* viewContext);
  // Debug views: the collision boxes of the stack's labels grown by margin,
  // and the lines the stack's road names follow. The base has neither.
  virtual void drawBoundingBoxes(ViewContext* viewContext, float margin);
  virtual void drawPathLines(ViewContext* viewContext);

  int32_t drawOrder() const { return orderOverridden ? overrideOrder : passKind; }
  void setPassKind(int32_t pass) { passKind = pass; }
  const std::string& nameRef() const { return name; }
  void setName(const std::string& text);
  void setVisible(bool flag);
  bool isVisible() const { return visible != 0; }

  ServiceLayerTileData* tileData;
  int32_t layerIndex = 0;
  int32_t priority = 0;
  uint64_t viewLevels = 0xFFFFFFFFu;
  int32_t stackCode = 0;
  int32_t renderKind = 0;
  std::vector<std::unique_ptr<ObjectData>> objects;
  std::vector<std::unique_ptr<VertexData>> vertexData;
  uint8_t defaultVisible = 1;
  uint8_t blend = 0;
  int32_t stencilValue = 0;
  uint32_t styleFlags = 0;
  float textureRepeat = 15.0f;
  uint8_t orderOverridden = 0;
  int32_t passKind = 0;
  int32_t overrideOrder = 0;
  std::string name;
  uint8_t visible = 0;
};

}  // namespace qel
