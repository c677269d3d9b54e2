// The 3D landmark layer: a tile layer whose tiles hold model stacks, plus the
// GL-thread job queue that uploads arriving models and the bin of recently
// released render data.
#pragma once

#include <memory>

#include "MapEngine/ServiceLayer/ServiceLayer.h"

namespace qel {

class ModelJobQueue;
class ModelRenderDataBin;

class ModelServiceLayer : public ServiceLayer {
 public:
  static constexpr int kJobsPerFrame = 5;

  ModelServiceLayer(MapEngineContext* engineContext, int32_t layerId, const LayerInfo& layer,
                    std::shared_ptr<TileCoverStrategy> cover);
  ~ModelServiceLayer() override;

  void clearTileMap() override;
  bool updateTileData(const ViewPtr& view, int64_t now) override;
  void clearCache() override;

  const std::shared_ptr<ModelJobQueue>& getJobQueue() const { return jobQueue; }
  const std::shared_ptr<ModelRenderDataBin>& getBin() const { return bin; }

 private:
  std::shared_ptr<ModelJobQueue> jobQueue;
  std::shared_ptr<ModelRenderDataBin> bin;
};

}  // namespace qel
