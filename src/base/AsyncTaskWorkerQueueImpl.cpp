/*
 * Passes posted functions through a locked deque to worker threads, which run them outside the
 * lock. Functions start in posting order but may overlap or finish in another order.
 */
#include "base/AsyncTaskWorkerQueueImpl.h"

#include <cstdio>
#include <exception>

#include "base/Log.h"
#include "base/ThreadUtil.h"

namespace qel {

AsyncTaskWorkerQueueImpl::~AsyncTaskWorkerQueueImpl() = default;

void AsyncTaskWorkerQueueImpl::post(std::function<void()> function) {
  {
    std::lock_guard<std::mutex> lock(mMutex);
    mFunctions.push_back(std::move(function));
  }
  mCondition.notify_one();
}

bool AsyncTaskWorkerQueueImpl::take(std::function<void()>& function) {
  std::unique_lock<std::mutex> lock(mMutex);
  mCondition.wait(lock, [this] { return mStop || !mFunctions.empty(); });
  // Stopping wins over queued work: functions still in the deque are not handed out.
  if (mStop) return false;
  function = std::move(mFunctions.front());
  mFunctions.pop_front();
  return true;
}

void AsyncTaskWorkerQueueImpl::stop() {
  {
    std::lock_guard<std::mutex> lock(mMutex);
    mStop = true;
  }
  mCondition.notify_all();
}

void AsyncTaskWorkerQueueImpl::runLoop(int index) {
  char name[32];
  std::snprintf(name, sizeof name, "AsyncTask#%d", index);
  setThreadName(name);
  setThreadPriority(2);
  std::function<void()> function;
  while (take(function)) {
    // Calling an empty function would throw, so it is skipped.
    if (function) {
      // An exception must not leave the thread; the function is dropped instead.
      try {
        function();
      } catch (const std::exception& e) {
        logError("AsyncTaskWorker", "task failed: %s", e.what());
      } catch (...) {
        logError("AsyncTaskWorker", "task failed");
      }
    }
    // Frees whatever the function captured now, rather than holding it while the worker waits for
    // the next one.
    function = nullptr;
  }
}

}  // namespace qel
