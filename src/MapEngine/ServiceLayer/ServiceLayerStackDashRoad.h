// Dashed roads of one line stack: each feature becomes a strip textured with
// a pattern, rendered from the style's dash runs or taken from a packaged
// image. Features of one style share a vertex batch; the pattern textures
// live in the texture book, one per style for the whole map.
#pragma once

#include "MapEngine/ServiceLayer/ServiceLayerStackData.h"

namespace qel {

class ServiceLayerStackDashRoad : public ServiceLayerStackData {
 public:
  explicit ServiceLayerStackDashRoad(ServiceLayerTileData* owner) : ServiceLayerStackData(owner) {}

  // Worker thread: lines per run of same-style features, moved into DashLineVertexData.
  void processStack(const TileStack* tileStack, const StackInfo* stackInfo, const QELStackStyle* stackStyle) override;
  // GL thread, once per tile: buffers, and the pattern pages the batches need.
  void upload(ViewContext* view) override;
  void draw(ViewContext* view) override;
};

}  // namespace qel
