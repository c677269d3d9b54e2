// The handle a label holds for one text request.
#pragma once

#include <functional>
#include <memory>

namespace qel {

class TextObject;
struct TextureInfo;

struct TextReq {
  std::shared_ptr<TextObject> textObject;
  std::function<void(const TextureInfo&)> onReady;
  std::function<void()> onFailed;  // may be empty
};

}  // namespace qel
