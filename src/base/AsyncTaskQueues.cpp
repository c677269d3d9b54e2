/*
 * Owns the two task queues and their threads, and publishes one holder for the process through an
 * atomic pointer. Creation starts the threads before publishing; destruction withdraws the
 * pointer, then stops and joins them.
 */
#include "base/AsyncTaskQueues.h"

#include <atomic>
#include <mutex>

#include "base/AsyncTaskMainQueueImpl.h"
#include "base/AsyncTaskWorkerQueueImpl.h"
#include "base/DelayedMessageQueue.h"

namespace qel {
namespace {
std::atomic<AsyncTaskQueues*> g_queues{nullptr};
std::mutex& g_lifecycleMutex = *new std::mutex();  // serialises create and destroy; never destroyed
}  // namespace

AsyncTaskQueues::AsyncTaskQueues()
    : mMainQueue(std::make_unique<AsyncTaskMainQueueImpl>(std::make_unique<DelayedMessageQueue>())),
      mWorkerQueue(std::make_unique<AsyncTaskWorkerQueueImpl>()) {}

AsyncTaskQueues::~AsyncTaskQueues() {
  // A joinable std::thread must not be destroyed; stop them first if needed.
  shutdown();
}

AsyncTaskMainQueue* AsyncTaskQueues::mainQueue() const { return mMainQueue.get(); }

AsyncTaskWorkerQueue* AsyncTaskQueues::workerQueue() const { return mWorkerQueue.get(); }

void AsyncTaskQueues::start() {
  if (mMainThread) return;
  AsyncTaskMainQueueImpl* main = mMainQueue.get();
  // The threads capture raw queue pointers, so they must be joined before the queues are
  // destroyed.
  mMainThread = std::make_unique<std::thread>([main] { main->runLoop(); });
  AsyncTaskWorkerQueueImpl* worker = mWorkerQueue.get();
  for (int i = 0; i < kWorkerCount; ++i) {
    mWorkerThreads.push_back(std::make_unique<std::thread>([worker, i] { worker->runLoop(i); }));
  }
}

void AsyncTaskQueues::shutdown() {
  // Both queues are told to stop before any join, since their loops would otherwise never end.
  // Must not run on one of these threads, as a thread cannot join itself. A repeated call finds no
  // threads left.
  mMainQueue->quit();
  mWorkerQueue->stop();
  if (mMainThread && mMainThread->joinable()) mMainThread->join();
  mMainThread.reset();
  for (auto& t : mWorkerThreads) {
    if (t && t->joinable()) t->join();
  }
  mWorkerThreads.clear();
}

AsyncTaskQueues* getAsyncTaskQueues() { return g_queues.load(std::memory_order_acquire); }

}  // namespace qel

qel::AsyncTaskQueues* createAsyncTaskQueues() {
  std::lock_guard<std::mutex> lock(qel::g_lifecycleMutex);
  qel::AsyncTaskQueues* queues = qel::g_queues.load();
  if (!queues) {
    queues = new qel::AsyncTaskQueues();
    queues->start();
    qel::g_queues.store(queues, std::memory_order_release);
  }
  return queues;
}

void destroyAsyncTaskQueues() {
  std::lock_guard<std::mutex> lock(qel::g_lifecycleMutex);
  // Deleted while the mutex is still held, so a running task must not call create or destroy: it
  // would wait for the lock while this thread waits for it. Pointers fetched earlier become
  // invalid.
  std::unique_ptr<qel::AsyncTaskQueues> queues(qel::g_queues.exchange(nullptr));
}
