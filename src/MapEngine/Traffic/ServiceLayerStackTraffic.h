// The traffic stack of a tile: congestion lines over the tile's road links
// ("krvlink"). Built on the tile's worker thread, prepared once on the GL
// thread, drawn by the layer manager's traffic pass.
#pragma once

#include <memory>

#include "MapEngine/ServiceLayer/ServiceLayerStackData.h"

namespace qel {

class TrafficObjectData;

class ServiceLayerStackTraffic : public ServiceLayerStackData {
 public:
  explicit ServiceLayerStackTraffic(ServiceLayerTileData* tileData);
  ~ServiceLayerStackTraffic() override;

  void processStack(const TileStack* tileStack, const StackInfo* stackInfo, const QELStackStyle* stackStyle) override;
  // Takes the current traffic line style and the view's congestion handler.
  void upload(ViewContext* viewContext) override;
  void onHidden() override;
  // Draws with the program and tile transform the layer manager set up.
  void render(ViewContext* viewContext);
  // The layer manager's traffic pass calls this.
  void draw(ViewContext* viewContext) override { render(viewContext); }

  const std::shared_ptr<TrafficObjectData>& getTrafficObject() const { return trafficObject; }

 private:
  std::shared_ptr<TrafficObjectData> trafficObject;
};

}  // namespace qel
