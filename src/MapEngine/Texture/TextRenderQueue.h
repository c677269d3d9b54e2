// The request queue of the text render thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

namespace qel {

class TextObject;

struct TextRenderQueue {
  bool quit = false;
  std::deque<std::shared_ptr<TextObject>> requests;
  std::mutex mutex;
  std::condition_variable condition;
};

}  // namespace qel
