// The worker queue: a guarded deque of functions shared by the workers.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>

#include "base/AsyncTaskWorkerQueue.h"

namespace qel {

class AsyncTaskWorkerQueueImpl : public AsyncTaskWorkerQueue {
 public:
  AsyncTaskWorkerQueueImpl() = default;
  ~AsyncTaskWorkerQueueImpl() override;

  void post(std::function<void()> function) override;

  // Blocks for the next function; false once stopped (what is left stays).
  bool take(std::function<void()>& function);
  // Wakes every worker and makes take return false.
  void stop();
  // Body of worker thread "AsyncTask#<index>".
  void runLoop(int index);

 private:
  bool mStop = false;
  std::deque<std::function<void()>> mFunctions;
  std::mutex mMutex;
  std::condition_variable mCondition;
};

}  // namespace qel
