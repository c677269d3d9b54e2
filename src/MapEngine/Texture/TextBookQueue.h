// Finished text requests on their way from the render thread to the GL thread.
#pragma once

#include <deque>
#include <memory>
#include <mutex>

namespace qel {

class RendererObserverDelegate;
struct TextReq;

class TextBookQueue {
 public:
  explicit TextBookQueue(std::weak_ptr<RendererObserverDelegate> renderer) : renderer_(std::move(renderer)) {}
  TextBookQueue(const TextBookQueue&) = delete;
  TextBookQueue& operator=(const TextBookQueue&) = delete;

  // Appends, then asks the view for a frame (outside the lock).
  void push(std::shared_ptr<TextReq> request);
  // The oldest request, or null.
  std::shared_ptr<TextReq> pop();

 private:
  std::mutex mutex_;
  std::deque<std::shared_ptr<TextReq>> requests_;
  std::weak_ptr<RendererObserverDelegate> renderer_;
};

}  // namespace qel
