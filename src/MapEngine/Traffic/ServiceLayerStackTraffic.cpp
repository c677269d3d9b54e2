/*
 * Collects a tile's road pieces by link and draws congestion lines over them. processStack builds
 * a fresh trafficObject with one line group per link id, upload gives it the line style and a data
 * handler, and render draws it. Until processStack has run there is no trafficObject, and the
 * other methods pass over it. The handler reference taken in upload is given back in the
 * destructor.
 */
#include "MapEngine/Traffic/ServiceLayerStackTraffic.h"

#include <unordered_map>
#include <variant>

#include "MapEngine/MapViewEngine/MapEngineContext.h"
#include "MapEngine/MapViewEngine/QELStyleCache.h"
#include "MapEngine/ServiceLayer/ServiceLayerTileData.h"
#include "MapEngine/Tile/TileGeometry.h"
#include "MapEngine/Tile/TileStack.h"
#include "MapEngine/Traffic/TrafficManager.h"
#include "MapEngine/Traffic/TrafficObjectData.h"

namespace qel {

ServiceLayerStackTraffic::ServiceLayerStackTraffic(ServiceLayerTileData* tile) : ServiceLayerStackData(tile) {}

ServiceLayerStackTraffic::~ServiceLayerStackTraffic() {
  MapEngineContext* context = tileData ? tileData->engineContext : nullptr;
  TrafficManager* manager = context ? context->getTrafficManager() : nullptr;
  if (manager && trafficObject && trafficObject->dataHandler) manager->unref(trafficObject->dataHandler);
  // A polygonize job may still hold the object; its commit then goes nowhere.
  trafficObject.reset();
}

void ServiceLayerStackTraffic::processStack(const TileStack* tileStack, const StackInfo*, const QELStackStyle*) {
  trafficObject = std::make_shared<TrafficObjectData>(tileData ? tileData->geoFrame.unitSize : 0.0);
  if (!tileStack) return;
  // The plain pointers stay valid while lineGroups grows, as it owns each group through a
  // unique_ptr and only the owners move.
  std::unordered_map<uint32_t, LinkLineGroup*> groups;
  for (size_t f = 0; f < tileStack->featureCount(); ++f) {
    const std::shared_ptr<TileGeometry>& feature = tileStack->featureAt(f);
    if (!feature) continue;
    uint32_t linkId = 0;
    const PropertyMap& properties = feature->properties();
    auto property = properties.find("krvlink");
    if (property != properties.end()) {
      // A krvlink of another type counts as missing: its feature joins the group of link 0.
      if (const auto* value = std::get_if<uint32_t>(&property->second)) linkId = *value;
    }
    LinkLineGroup*& group = groups[linkId];
    if (!group) {
      trafficObject->lineGroups.push_back(std::make_unique<LinkLineGroup>(linkId));
      group = trafficObject->lineGroups.back().get();
    }
    const ArrayView<Vector2<float>> points = feature->points();
    for (const PartRange& part : feature->partSizes()) {
      // Parts are inclusive point ranges; ones outside the points are skipped.
      if (part.last < part.first || part.last >= points.size()) continue;
      // A part from 4 to 6 adds the three points 4, 5 and 6.
      group->addLine(points.data() + part.first, static_cast<uint16_t>(part.last - part.first + 1));
    }
  }
}

void ServiceLayerStackTraffic::upload(ViewContext* viewContext) {
  ServiceLayerStackData::upload(viewContext);
  MapEngineContext* context = tileData ? tileData->engineContext : nullptr;
  if (!context || !trafficObject) return;
  if (auto styles = context->getStyleCache()) trafficObject->setLineStyle(styles->getTrafficLineStyle());
  if (TrafficManager* manager = context->getTrafficManager()) {
    // Taken only once, however often upload runs, since the destructor returns a single reference.
    if (!trafficObject->dataHandler) trafficObject->dataHandler = manager->refTrafficDataHandler();
  }
}

void ServiceLayerStackTraffic::onHidden() {
  if (trafficObject) trafficObject->clearMeshes();
}

void ServiceLayerStackTraffic::render(ViewContext* viewContext) {
  if (!trafficObject || !tileData) return;
  trafficObject->drawTrafficLines(viewContext, tileData->engineContext);
}

}  // namespace qel
