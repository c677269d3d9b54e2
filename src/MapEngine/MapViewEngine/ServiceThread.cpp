/*
 * Runs one handler on a worker thread that drains a delayed message queue. start creates the queue
 * before the thread, post and removeMessagesOfType act on that queue, and stop tears both down.
 * Outside a run there is no queue, so posting and removing return false.
 */
#include "MapEngine/MapViewEngine/ServiceThread.h"

#include <pthread.h>

#include "base/DelayedMessage.h"
#include "base/DelayedMessageQueue.h"
#include "base/ThreadUtil.h"

namespace qel {

ServiceThread::ServiceThread() = default;

ServiceThread::~ServiceThread() { stop(); }

bool ServiceThread::start(const char* name, int priorityClass, Handler handler) {
  if (thread_) return false;
  queue_ = std::make_unique<DelayedMessageQueue>();
  // The loop uses this raw pointer, so stop must keep queue_ alive until the join has returned.
  DelayedMessageQueue* queue = queue_.get();
  std::string threadName(name);
  thread_ = std::make_unique<std::thread>([queue, threadName, priorityClass, handler = std::move(handler)]() {
    setThreadName(threadName.c_str());
    // The kernel name lets tools (and tests) see which service owns the thread.
    pthread_setname_np(pthread_self(), threadName.substr(0, 15).c_str());
    setThreadPriority(priorityClass);
    while (DelayedMessage* message = queue->take()) {
      if (handler) handler(*message);
      queue->recycle(message);
    }
  });
  return true;
}

void ServiceThread::stop() {
  if (!thread_) return;
  // Quit before joining: the loop ends when take returns null.
  queue_->quit();
  if (thread_->joinable()) thread_->join();
  thread_.reset();
  queue_.reset();
}

bool ServiceThread::post(int type, int arg1, uint32_t delayMs) {
  return queue_ && queue_->postDelayed(type, arg1, 0, delayMs);
}

bool ServiceThread::removeMessagesOfType(int type) { return queue_ && queue_->removeMessagesOfType(type); }

}  // namespace qel
