/*
 * Supplies the default behaviour of a render stack: most hooks do nothing, picking reports no hit,
 * and upload passes the call on to each non-null vertex batch.
 */
#include "MapEngine/ServiceLayer/ServiceLayerStackData.h"

#include "MapEngine/ServiceLayer/ObjectData.h"
#include "MapEngine/ServiceLayer/VertexData.h"

namespace qel {

ServiceLayerStackData::ServiceLayerStackData(ServiceLayerTileData* owner) : tileData(owner) {}

// Defined here because the header only forward-declares ObjectData and VertexData, and destroying
// their unique_ptrs needs the complete types.
ServiceLayerStackData::~ServiceLayerStackData() = default;

void ServiceLayerStackData::processStack(const TileStack*, const StackInfo*, const QELStackStyle*) {}

bool ServiceLayerStackData::pickObject(float, float) { return false; }

void ServiceLayerStackData::upload(ViewContext*) {
  for (auto& batch : vertexData)
    if (batch) batch->upload();
}

void ServiceLayerStackData::prepare(ViewContext*, int64_t) {}

void ServiceLayerStackData::onHidden() {}
void ServiceLayerStackData::draw(ViewContext*) {}
void ServiceLayerStackData::drawOutline(ViewContext*) {}
void ServiceLayerStackData::drawBoundingBoxes(ViewContext*, float) {}
void ServiceLayerStackData::drawPathLines(ViewContext*) {}

void ServiceLayerStackData::setName(const std::string& text) {
  if (&text != &name) name = text;
}

void ServiceLayerStackData::setVisible(bool flag) {
  const uint8_t v = flag ? 1 : 0;
  // Repeating the current state has no effect, so onHidden runs only on a change from visible to
  // hidden.
  if (visible == v) return;
  visible = v;
  if (!flag) onHidden();
}

}  // namespace qel
