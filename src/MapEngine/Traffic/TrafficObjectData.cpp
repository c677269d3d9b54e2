/*
 * Draws a tile's congestion lines from the last committed meshes and decides at each draw whether
 * they are out of date. A draw compares the current data time, filter and wanted width with the
 * values recorded at the last commit; on a mismatch it queues a job and goes on drawing the old
 * meshes. commitData later takes over the job's result. The state field links the two, holding
 * back a second job until the first is committed.
 */
#include "MapEngine/Traffic/TrafficObjectData.h"

#include <cmath>

#include "MapEngine/MapViewEngine/CameraState.h"
#include "MapEngine/MapViewEngine/MapEngineContext.h"
#include "MapEngine/MapViewEngine/QELStyleCache.h"
#include "MapEngine/MapViewEngine/ViewContext.h"
#include "MapEngine/Resource/QELShader.h"
#include "MapEngine/Resource/QELShaderManager.h"
#include "MapEngine/Traffic/KrvLinkFilter.h"
#include "MapEngine/Traffic/TrafficData.h"
#include "MapEngine/Traffic/TrafficManager.h"
#include "base/Log.h"
#include <GLES2/gl2.h>

namespace qel {

namespace {
// Each cast keeps the low eight bits of the shifted word: 0xFF800040 gives red 255, green 128,
// blue 0, alpha 64.
Color<unsigned char> colourFromWord(uint32_t word) {
  // Style colour words carry red in the high byte and alpha in the low byte.
  return Color<unsigned char>{static_cast<unsigned char>(word >> 24), static_cast<unsigned char>(word >> 16),
                              static_cast<unsigned char>(word >> 8), static_cast<unsigned char>(word)};
}
}  // namespace

TrafficObjectData::~TrafficObjectData() = default;

void TrafficObjectData::setLineStyle(const TrafficLineStyle& style) {
  lineWidth = style.width;
  // The set is replaced, not edited, because a queued job shares the old one through its own
  // pointer.
  colours = std::make_shared<const TrafficColours>(TrafficColours{
      colourFromWord(style.noDataFillColor), colourFromWord(style.goodFillColor),
      colourFromWord(style.slowFillColor), colourFromWord(style.badFillColor)});
  // Meshes built with older colours or width are stale.
  clearMeshes();
}

void TrafficObjectData::clearMeshes() { meshes.reset(); }

// A 4-pixel line at density 2 and 1.5 metres per pixel spans 12 metres, which is 4 tile units when
// one unit is 3 metres.
float TrafficObjectData::wantedWidth(ViewContext* viewContext) const {
  if (!viewContext || metresPerTileUnit <= 0.0) return 0.0f;
  CameraState& camera = viewContext->getCameraState();
  const float pixel = lineWidth * viewContext->getDensityScale() * camera.getPixelWorldSizeX();
  return static_cast<float>(static_cast<double>(pixel) / metresPerTileUnit);
}

bool TrafficObjectData::needsRebuild(uint64_t dataTime, int filterId, float width) const {
  if (state == kNeverBuilt) return true;
  if (state != kBuilt) return false;  // one job at a time
  // A width going from 1.00 to 1.01 keeps the meshes, to 1.03 rebuilds them. Data older than the
  // built set does not count as a change.
  return !meshes || dataTime > builtDataTime || filterId != builtFilterId ||
         std::fabs(width - builtWidth) > kWidthTolerance;
}

bool TrafficObjectData::meshesTooFarOff(float width) const {
  // The caller has already rejected a zero width. Built 5 against wanted 2 gives 2.5 and is too
  // far off; a ratio of exactly 2 or 0.5 still passes.
  return meshes && state == kBuilding && (builtWidth / width > 2.0f || builtWidth / width < 0.5f);
}

void TrafficObjectData::drawTrafficLines(ViewContext* viewContext, MapEngineContext* engineContext) {
  TrafficManager* manager = engineContext ? engineContext->getTrafficManager() : nullptr;
  if (!manager || !viewContext) return;
  std::shared_ptr<TrafficData> data = dataHandler ? dataHandler->trafficData : nullptr;
  if (!data || data->receiveTime == 0 || !colours || lineWidth == 0.0f) return;
  std::shared_ptr<KrvLinkFilter> filter = manager->getKrvLinkFilter();
  const int filterId = filter ? filter->filterId : 0;
  const float w = wantedWidth(viewContext);
  if (w == 0.0f || !std::isfinite(w)) return;

  if (needsRebuild(static_cast<uint64_t>(data->receiveTime), filterId, w)) {
    // Set before queuing, so the following frames do not queue the same build again.
    state = kBuilding;
    auto line = std::make_shared<PolygonizedTrafficLine>();
    line->width = w;
    line->owner = shared_from_this();
    line->trafficData = data;
    line->filter = filter;
    line->colours = colours;
    manager->addPolygonizeJob(line);
  }
  if (!meshes) return;
  if (meshesTooFarOff(w)) {
    // Lines twice too thick or too thin look wrong: show none until the build commits.
    clearMeshes();
    return;
  }
  std::shared_ptr<QELShader>& shader = viewContext->getShaderManager()->currentShader();
  if (!shader) return;
  for (const auto& mesh : *meshes) {
    if (mesh->indexCount == 0) continue;
    shader->setPositionPointer(mesh->vertices, 2);
    shader->setColorPointerUByte(mesh->colours, 4);
    glDrawElements(GL_TRIANGLE_STRIP, mesh->indexCount, GL_UNSIGNED_SHORT, mesh->indices);
  }
}

void TrafficObjectData::commitData(PolygonizedTrafficLine* line) {
  if (!line) return;
  // The job's own values are recorded, not the current ones, so a filter or width that changed
  // during the build shows up as a mismatch at the next draw.
  builtWidth = line->width;
  meshes = std::move(line->result);
  builtDataTime = line->trafficData ? static_cast<uint64_t>(line->trafficData->receiveTime) : 0;
  builtFilterId = line->filter ? line->filter->filterId : 0;
  if (state != kBuilding) logAssertion("src/MapEngine/Traffic/ServiceLayerStackTraffic", "commitData", 87);
  state = kBuilt;
}

}  // namespace qel
