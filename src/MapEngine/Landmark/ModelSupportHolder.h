// What a model stack's objects reach of the model layer: its GL job queue
// and its render-data bin. Empty until the stack is uploaded.
#pragma once

#include <memory>

namespace qel {

class ModelJobQueue;
class ModelRenderDataBin;

struct ModelSupportHolder {
  std::shared_ptr<ModelJobQueue> jobQueue;
  std::shared_ptr<ModelRenderDataBin> bin;
};

}  // namespace qel
