/*
 * Adds a GL job queue and a render-data bin to the tile layer, both shared with the model stacks.
 * Each update refreshes the tiles, drops expired bin entries and then runs waiting jobs.
 */
#include "MapEngine/Landmark/ModelServiceLayer.h"

#include "MapEngine/Landmark/ModelJobQueue.h"
#include "MapEngine/Landmark/ModelRenderDataBin.h"
#include "MapEngine/MapViewEngine/MapEngineContext.h"
#include "MapEngine/Resource/RendererObserverDelegate.h"

namespace qel {

ModelServiceLayer::ModelServiceLayer(MapEngineContext* context, int32_t id, const LayerInfo& layer,
                                     std::shared_ptr<TileCoverStrategy> cover)
    : ServiceLayer(context, id, layer, std::move(cover)),
      jobQueue(std::make_shared<ModelJobQueue>(
          context ? std::weak_ptr<RendererObserver>(context->getRendererObserver()) : std::weak_ptr<RendererObserver>())),
      bin(std::make_shared<ModelRenderDataBin>()) {}

ModelServiceLayer::~ModelServiceLayer() = default;

void ModelServiceLayer::clearTileMap() {
  ServiceLayer::clearTileMap();
  // Cleared after the base call, so that render data put in the bin by stacks going away during
  // that call is dropped too.
  bin->clear();
}

bool ModelServiceLayer::updateTileData(const ViewPtr& view, int64_t now) {
  const bool changed = ServiceLayer::updateTileData(view, now);
  bin->purge(now);
  // Run before the || below, which would skip the jobs whenever tiles had changed.
  const bool ran = jobQueue->run(view.get(), kJobsPerFrame);
  return changed || ran;
}

void ModelServiceLayer::clearCache() {
  ServiceLayer::clearCache();
  bin->clear();
}

}  // namespace qel
