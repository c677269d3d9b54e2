/*
 * Passes requests between threads in first-in, first-out order, with one mutex guarding the deque.
 */
#include "MapEngine/Texture/TextBookQueue.h"

#include "MapEngine/Resource/RendererObserverDelegate.h"
#include "MapEngine/Texture/TextReq.h"

namespace qel {

void TextBookQueue::push(std::shared_ptr<TextReq> request) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(std::move(request));
  }
  // Called without the mutex, so a renderer that reached pop from here would not deadlock. If the
  // renderer is gone, the request just stays queued.
  if (auto renderer = renderer_.lock()) renderer->requestRender();
}

std::shared_ptr<TextReq> TextBookQueue::pop() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (requests_.empty()) return nullptr;
  std::shared_ptr<TextReq> request = std::move(requests_.front());
  requests_.pop_front();
  return request;
}

}  // namespace qel
