// The landmark models of one tile of the model layer: one object per point
// feature, loaded when its position comes into view, faded in and out, and
// drawn in the depth pre-pass and the colour pass of the 3D building passes.
#pragma once

#include <memory>
#include <vector>

#include "MapEngine/ServiceLayer/BuildingKind.h"
#include "MapEngine/ServiceLayer/ServiceLayerStackBuilding.h"

namespace qel {

class ModelObjectData;
struct ModelSupportHolder;

class ServiceLayerStackModel : public ServiceLayerStackBuilding {
 public:
  explicit ServiceLayerStackModel(ServiceLayerTileData* tileData);
  ~ServiceLayerStackModel() override;

  void processStack(const TileStack* tileStack, const StackInfo* stackInfo, const QELStackStyle* stackStyle) override;
  // Connects the objects to the owning model layer's job queue and bin.
  void upload(ViewContext* viewContext) override;
  void onHidden() override;

  int32_t getBuildingKind() const override { return kBuildingKindLandmark; }
  void prepareRender2D(ViewContext*, const double*, const int32_t*, std::unordered_set<std::string>&) override {}
  // Visibility, loading and fading of every object against the view quad.
  void prepareRender3D(ViewContext* viewContext, const double* quad, const int32_t* bounds,
                       std::unordered_set<std::string>& drawnNames) override;
  void drawDepth(ViewContext* viewContext) override;
  void drawColor(ViewContext* viewContext) override;
  void drawLines(ViewContext*) override {}

  // Inside the quad (corners clockwise with y up).
  static bool insideQuad(double x, double y, const double* quad);
  // With a horizon line, the point must project below it.
  static bool belowHorizon(ViewContext* view, double x, double y);
  static bool insideView(ViewContext* view, double x, double y, const double* quad);
  // Opacity factor of a model projected at the screen row: 0 at the horizon, 1 from fogHeight below it.
  static float visibilityFactor(float screenY, int32_t horizonY, float fogHeight);
  // A null view skips the horizon clause of the corner test.
  static bool footprintMeetsQuad(const double* footprint, const double* quad, ViewContext* view = nullptr);

  std::vector<std::unique_ptr<ModelObjectData>> models;
  std::vector<ModelObjectData*> drawList;
  std::shared_ptr<ModelSupportHolder> holder;
};

}  // namespace qel
