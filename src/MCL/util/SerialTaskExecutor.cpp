#include "MCL/util/SerialTaskExecutor.h"

#include <algorithm>

namespace qel {

SerialTaskExecutor::SerialTaskExecutor() = default;

SerialTaskExecutor::~SerialTaskExecutor() {
  stop();
  std::lock_guard<std::mutex> lock(mMutex);
  mRunning.reset();
  mWaiting.clear();
}

void SerialTaskExecutor::start() {
  std::lock_guard<std::mutex> lock(mMutex);
  if (mThread || mStop) return;
  mThread = std::make_unique<std::thread>(&SerialTaskExecutor::workerLoop, this);
}

void SerialTaskExecutor::post(const std::shared_ptr<ExecutionTask>& task) {
  if (!task) return;
  std::lock_guard<std::mutex> lock(mMutex);
  if (mStop) return;
  mWaiting.push_back(task);
  mCondition.notify_one();
}

void SerialTaskExecutor::cancel(uint64_t id) {
  std::shared_ptr<ExecutionTask> running;
  std::shared_ptr<ExecutionTask> dropped;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mRunning && mRunning->getId() == id) {
      running = mRunning;
    } else {
      auto it = std::find_if(mWaiting.begin(), mWaiting.end(),
                             [id](const std::shared_ptr<ExecutionTask>& t) { return t->getId() == id; });
      if (it != mWaiting.end()) {
        dropped = std::move(*it);
        mWaiting.erase(it);
      }
    }
  }
  // Cancelled outside the lock: the task's listener may post the next task to
  // this executor while the cancel waits for the run to end.
  if (!running) return;
  running->cancel();
  // The run has ended once the executor has let go of the task; a task that
  // cancels itself from its own run must not wait for that.
  std::unique_lock<std::mutex> lock(mMutex);
  if (mThread && mThread->get_id() == std::this_thread::get_id()) return;
  mRunEnded.wait(lock, [&] { return mRunning != running; });
}

void SerialTaskExecutor::cancel(const std::shared_ptr<ExecutionTask>& task) {
  if (task) cancel(task->getId());
}

void SerialTaskExecutor::stop() {
  std::shared_ptr<ExecutionTask> running;
  std::unique_ptr<std::thread> thread;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    running = mRunning;
    mStop = true;
  }
  if (running) running->cancel();
  {
    std::lock_guard<std::mutex> lock(mMutex);
    mCondition.notify_one();
    thread = std::move(mThread);
  }
  if (thread && thread->joinable()) {
    if (thread->get_id() == std::this_thread::get_id()) {
      thread->detach();  // stopped from a task of its own: the loop ends after it
    } else {
      thread->join();
    }
  }
}

void SerialTaskExecutor::workerLoop() {
  std::unique_lock<std::mutex> lock(mMutex);
  while (!mStop) {
    if (mWaiting.empty()) {
      mCondition.wait(lock);
      continue;
    }
    mRunning = std::move(mWaiting.front());
    mWaiting.pop_front();
    std::shared_ptr<ExecutionTask> task = mRunning;
    lock.unlock();
    task->run();
    task.reset();
    lock.lock();
    mRunning.reset();
    mRunEnded.notify_all();
  }
}

}  // namespace qel
