/*
 * Wraps functions in counted tasks, queues them as delayed messages and runs them one at a time on
 * the thread that calls runLoop. The loop ends when take returns null after quit.
 */
#include "base/AsyncTaskMainQueueImpl.h"

#include <exception>

#include "base/AsyncTaskWrapper.h"
#include "base/Log.h"
#include "base/ThreadUtil.h"

namespace qel {

AsyncTaskMainQueueImpl::AsyncTaskMainQueueImpl(std::unique_ptr<DelayedMessageQueue> queue)
    : mQueue(std::move(queue)) {}

AsyncTaskMainQueueImpl::~AsyncTaskMainQueueImpl() = default;

void AsyncTaskMainQueueImpl::post(std::function<void()> function, uint32_t delayMs) {
  if (!function) return;
  auto* task = new AsyncTaskWrapper(std::move(function));
  mQueue->postObjectDelayed(kTaskMessage, task, delayMs);
  // If the queue has quit, it has already dropped its reference, so this release deletes the task.
  task->release();  // the queue now holds the only reference
}

bool AsyncTaskMainQueueImpl::postTask(AsyncTaskWrapper* task, uint32_t delayMs) {
  if (!task) return false;
  return mQueue->postObjectDelayed(kTaskMessage, task, delayMs);
}

bool AsyncTaskMainQueueImpl::cancel(AsyncTaskWrapper* task) {
  // False once the loop has taken the task, even if it is still running.
  return task && mQueue->removeMessages(kTaskMessage, task);
}

void AsyncTaskMainQueueImpl::quit() { mQueue->quit(); }

void AsyncTaskMainQueueImpl::runLoop() {
  setThreadName("AsyncTaskMain");
  setThreadPriority(2);
  while (DelayedMessage* message = mQueue->take()) {
    if (auto* task = static_cast<AsyncTaskWrapper*>(message->object)) {
      // An exception must not leave the thread; the task is dropped instead.
      try {
        task->run();
      } catch (const std::exception& e) {
        logError("AsyncTaskMain", "task failed: %s", e.what());
      } catch (...) {
        logError("AsyncTaskMain", "task failed");
      }
    }
    // Releases the queue's reference only after run() returns, which keeps the task alive while it
    // executes.
    mQueue->recycle(message);
  }
}

}  // namespace qel
