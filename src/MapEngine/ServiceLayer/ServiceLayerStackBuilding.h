// Extruded buildings of one tile stack: per-building objects with index
// ranges into a few shared wall/roof and outline batches, an R-tree over the
// building bounds for larger stacks, per-frame draw lists of the buildings
// in view, and the depth, colour, flat, line and point passes over them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "MapEngine/ServiceLayer/BuildingKind.h"
#include "MapEngine/ServiceLayer/ServiceLayerStackData.h"
#include "MapEngine/Util/FlatBush.h"

namespace qel {

class BDAVertexData;
class BdaPattern;
class BuildingObjectData;
class BuildingShader;
class ViewRenderState;
struct ObjectBounds;

class ServiceLayerStackBuilding : public ServiceLayerStackData {
 public:
  // Highest vertex count of a batch that another building may still join.
  static constexpr uint32_t kBatchVertexLimit = 32767;

  explicit ServiceLayerStackBuilding(ServiceLayerTileData* tileData);
  ~ServiceLayerStackBuilding() override;

  void processStack(const TileStack* tileStack, const StackInfo* stackInfo, const QELStackStyle* stackStyle) override;
  void upload(ViewContext* viewContext) override;

  // 1 building, 2 landmark model.
  virtual int32_t getBuildingKind() const { return kBuildingKindFootprint; }
  // Rebuild the draw lists for the buildings that overlap the view. quad: four
  // corners as x, y pairs in world metres; bounds: the view's world rectangle
  // as min x, max x, max y, min y; drawnNames: "pid" names already drawn in
  // this frame (shared by every building stack of the frame).
  virtual void prepareRender2D(ViewContext* viewContext, const double* quad, const int32_t* bounds,
                               std::unordered_set<std::string>& drawnNames);
  virtual void prepareRender3D(ViewContext* viewContext, const double* quad, const int32_t* bounds,
                               std::unordered_set<std::string>& drawnNames);
  // The passes draw with the program the layer manager made current.
  virtual void drawDepth(ViewContext* viewContext);
  virtual void drawColor(ViewContext* viewContext);
  virtual void drawFlat(ViewContext* viewContext);
  virtual void drawLines(ViewContext* viewContext);
  virtual void drawPoints(ViewContext* viewContext);

  // The patterned program when the view enables building patterns and plain
  // is false, else the plain building program.
  static std::shared_ptr<BuildingShader> selectBuildingProgram(ViewContext* viewContext, const ViewRenderState* state,
                                                               bool plain);
  // Overlap of a world box with the view quad (8 doubles) inside the view
  // rectangle (min x, max x, max y, min y).
  static bool boxOverlapsQuad(const ObjectBounds& box, const double* quad, const int32_t* bounds);

  BDAVertexData* wallBatch(size_t index) const;
  size_t wallBatchCount() const { return vertexData.size(); }

  std::vector<std::unique_ptr<BDAVertexData>> outlineBatches;
  std::shared_ptr<flatbush::FlatBush<float>> spatialIndex;
  std::shared_ptr<BdaPattern> bdaPattern;
  float lineWidthRange[2] = {-1.0f, -1.0f};
  int32_t indexThreshold = 40;

 protected:
  void collect(const double* quad, const int32_t* bounds, std::unordered_set<std::string>& drawnNames, bool extruded);
  ViewRenderState* renderState() const;
  void drawTriangles(BuildingShader* shader);
  void reportTriangles(size_t indexCount) const;
};

}  // namespace qel
