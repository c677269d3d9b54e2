// The main task queue over a delayed message queue; every message has type 0
// and carries an AsyncTaskWrapper.
#pragma once

#include <memory>

#include "base/AsyncTaskMainQueue.h"
#include "base/DelayedMessageQueue.h"

namespace qel {

class AsyncTaskMainQueueImpl : public AsyncTaskMainQueue {
 public:
  static constexpr int kTaskMessage = 0;

  explicit AsyncTaskMainQueueImpl(std::unique_ptr<DelayedMessageQueue> queue);
  ~AsyncTaskMainQueueImpl() override;

  void post(std::function<void()> function, uint32_t delayMs) override;
  bool postTask(AsyncTaskWrapper* task, uint32_t delayMs) override;
  bool cancel(AsyncTaskWrapper* task) override;

  // Body of the thread "AsyncTaskMain": runs tasks until the queue quits.
  void runLoop();
  void quit();

 private:
  std::unique_ptr<DelayedMessageQueue> mQueue;
};

}  // namespace qel
