// Delayed one-off tasks run on the thread "AsyncTaskMain".
#pragma once

#include <cstdint>
#include <functional>

namespace qel {

class AsyncTaskWrapper;

class AsyncTaskMainQueue {
 public:
  virtual ~AsyncTaskMainQueue() = default;
  // Runs the function once after the delay; an empty function is ignored.
  virtual void post(std::function<void()> function, uint32_t delayMs) = 0;
  // Queues a task the caller keeps (the queue takes its own reference);
  // false for null or after shutdown.
  virtual bool postTask(AsyncTaskWrapper* task, uint32_t delayMs) = 0;
  // True when the task was still pending; it then never runs.
  virtual bool cancel(AsyncTaskWrapper* task) = 0;
};

}  // namespace qel
