// Runs posted tasks one after another, in posting order, on one worker thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "MCL/util/ExecutionTask.h"

namespace qel {

class SerialTaskExecutor {
 public:
  SerialTaskExecutor();
  // Stops the worker and releases the tasks still waiting.
  ~SerialTaskExecutor();
  SerialTaskExecutor(const SerialTaskExecutor&) = delete;
  SerialTaskExecutor& operator=(const SerialTaskExecutor&) = delete;

  void start();
  // Ignored after stop.
  void post(const std::shared_ptr<ExecutionTask>& task);
  // A waiting task is dropped without being run or cancelled; the running one
  // is cancelled, and the call returns after its run ended.
  void cancel(uint64_t id);
  void cancel(const std::shared_ptr<ExecutionTask>& task);
  // Cancels the running task and ends the worker; waiting tasks never run.
  void stop();

 private:
  void workerLoop();

  bool mStop = false;
  std::mutex mMutex;
  std::condition_variable mCondition;
  std::condition_variable mRunEnded;  // told when the executor is done with its running task
  std::deque<std::shared_ptr<ExecutionTask>> mWaiting;
  std::shared_ptr<ExecutionTask> mRunning;
  std::unique_ptr<std::thread> mThread;
};

}  // namespace qel
