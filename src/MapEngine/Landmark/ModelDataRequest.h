// A request for one landmark model, shared between the requester, the
// queued message and the HTTP request.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace qel {

class ModelData;

struct ModelDataRequest {
  std::string id;
  int32_t textureIndex = 0;
  std::shared_ptr<ModelData> result;  // null when no model could be made
  std::function<void()> onDone;       // may be empty
  std::atomic<bool> cancelled{false};
};

}  // namespace qel
