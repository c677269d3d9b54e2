/*
 * Holds the render stacks of one tile and the matrix that places them. Stacks are added first,
 * then uploaded together by prepareStacks, which returns at once on later calls, so a stack has to
 * be in the list before its first run. The matrix is worked out on the first update that has a
 * view and then kept until matrixDirty is set again.
 */
#include "MapEngine/ServiceLayer/ServiceLayerTileData.h"

#include "MapEngine/MapViewEngine/ViewContext.h"
#include "MapEngine/ServiceLayer/Camera.h"
#include "MapEngine/ServiceLayer/ServiceLayerStackData.h"
#include "MapEngine/ServiceLayer/ServiceLayerTileFeature.h"

namespace qel {

namespace {
const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

ServiceLayerTileData::ServiceLayerTileData(const TileID& tile) : ServiceLayerTileData(tile, nullptr) {}

// A null feature is replaced by a default one, so the member can be read without a check.
ServiceLayerTileData::ServiceLayerTileData(const TileID& tile, std::shared_ptr<ServiceLayerTileFeature> f)
    : tileId(tile), geoFrame(tile), feature(f ? std::move(f) : std::make_shared<ServiceLayerTileFeature>()) {
  for (int i = 0; i < 16; ++i) modelMatrix[i] = kIdentity[i];
}

ServiceLayerTileData::~ServiceLayerTileData() = default;

void ServiceLayerTileData::attach(ServiceLayerTileDataListener* l, MapEngineContext* context) {
  listener = l;
  engineContext = context;
}

void ServiceLayerTileData::prepareStacks(ViewContext* viewContext) {
  if (prepared) return;
  for (auto& stack : stacks)
    if (stack) stack->upload(viewContext);
  prepared = 1;
}

void ServiceLayerTileData::releaseStacks() {
  if (!hideStacksOnRelease) return;
  for (auto& stack : stacks)
    if (stack) stack->setVisible(false);
}

void ServiceLayerTileData::updateModelMatrix(ViewContext* viewContext) {
  if (!matrixDirty || !viewContext) return;
  const Vector2<float> origin = viewContext->getCamera().worldToLocal(Vector2<double>{geoFrame.originX, geoFrame.originY});
  const float s = static_cast<float>(geoFrame.unitSize);
  // Column by column, with the translation in elements 12 and 13. With unit size 2 and origin (10,
  // 20), tile point (3, 4) lands on (16, 28); z is unchanged.
  const float m[16] = {s, 0, 0, 0, 0, s, 0, 0, 0, 0, 1, 0, origin.x, origin.y, 0, 1};
  for (int i = 0; i < 16; ++i) modelMatrix[i] = m[i];
  matrixDirty = 0;
}

void ServiceLayerTileData::addStack(std::unique_ptr<ServiceLayerStackData> stack) { stacks.push_back(std::move(stack)); }

}  // namespace qel
