// Solid roads of one line stack: each feature becomes a triangle strip with
// per-vertex extrusions, batched by style, drawn once as fill and once as casing.
#pragma once

#include "MapEngine/ServiceLayer/ServiceLayerStackData.h"

namespace qel {

// No road batch reaches this many vertices.
constexpr int32_t MAX_VERTEX_NUM_PER_DRAW = 32767;

class ServiceLayerStackRoad : public ServiceLayerStackData {
 public:
  explicit ServiceLayerStackRoad(ServiceLayerTileData* owner) : ServiceLayerStackData(owner) {}

  void processStack(const TileStack* tileStack, const StackInfo* stackInfo, const QELStackStyle* stackStyle) override;
  // Both draw with the road program already current.
  void draw(ViewContext* view) override { drawPass(view, false); }
  void drawOutline(ViewContext* view) override { drawPass(view, true); }

 private:
  void drawPass(ViewContext* view, bool outlinePass);
};

}  // namespace qel
