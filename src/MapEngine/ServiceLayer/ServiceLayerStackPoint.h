// Plain icons at point features: one atlas image for the whole stack, drawn at
// a constant screen size and rotated by each feature's angle.
#pragma once

#include <memory>
#include <vector>

#include "MapEngine/ServiceLayer/PointObjectData.h"
#include "MapEngine/ServiceLayer/ServiceLayerStackData.h"

namespace qel {

struct STYLE_INFO;

class ServiceLayerStackPoint : public ServiceLayerStackData {
 public:
  explicit ServiceLayerStackPoint(ServiceLayerTileData* owner) : ServiceLayerStackData(owner) {}
  ~ServiceLayerStackPoint() override;

  void processStack(const TileStack* tileStack, const StackInfo* stackInfo, const QELStackStyle* stackStyle) override;
  // Fills the quad and texture rectangle from the atlas slot of the style's icon.
  void upload(ViewContext* view) override;
  // Draws with the icon program already current.
  void draw(ViewContext* view) override;

  // Quad and texel corners from an icon slot of the given size at (x, y).
  void setIconGeometry(uint16_t x, uint16_t y, uint16_t slotWidth, uint16_t slotHeight);

  std::shared_ptr<const STYLE_INFO> style;
  float quad[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  uint16_t texCoords[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  // All point objects of the stack in one allocation, in feature order.
  std::unique_ptr<PointObjectData[]> points;
  size_t pointCount = 0;
};

}  // namespace qel
