// Process-wide holder of the main task queue, the worker queue and their
// three threads.
#pragma once

#include <memory>
#include <thread>
#include <vector>

namespace qel {

class AsyncTaskMainQueue;
class AsyncTaskWorkerQueue;
class AsyncTaskMainQueueImpl;
class AsyncTaskWorkerQueueImpl;

class AsyncTaskQueues {
 public:
  static constexpr int kWorkerCount = 2;

  AsyncTaskQueues();
  ~AsyncTaskQueues();
  AsyncTaskQueues(const AsyncTaskQueues&) = delete;
  AsyncTaskQueues& operator=(const AsyncTaskQueues&) = delete;

  AsyncTaskMainQueue* mainQueue() const;
  AsyncTaskWorkerQueue* workerQueue() const;

  void start();
  // Stops both queues and joins the three threads; tasks not yet started
  // are not run.
  void shutdown();

 private:
  std::unique_ptr<AsyncTaskMainQueueImpl> mMainQueue;
  std::unique_ptr<AsyncTaskWorkerQueueImpl> mWorkerQueue;
  std::unique_ptr<std::thread> mMainThread;
  std::vector<std::unique_ptr<std::thread>> mWorkerThreads;
};

// The holder made by createAsyncTaskQueues; null when absent.
AsyncTaskQueues* getAsyncTaskQueues();

}  // namespace qel

// Creates the holder and starts its threads once; returns it.
qel::AsyncTaskQueues* createAsyncTaskQueues();
// Deletes the holder and everything still queued (after shutdown).
void destroyAsyncTaskQueues();
