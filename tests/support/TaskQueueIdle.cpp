/*
 * Proves a queue has drained by posting tasks of its own and waiting for them to report. The main
 * queue needs one task. The workers get one each, and these wait for one another so that no worker
 * can run two. Counters in a shared Meeting carry the reports, and both waits return false when
 * there are no queues.
 */
#include "support/TaskQueueIdle.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "base/AsyncTaskMainQueue.h"
#include "base/AsyncTaskQueues.h"
#include "base/AsyncTaskWorkerQueue.h"

namespace qel::test {
namespace {

// Shared with the posted tasks, which may outlive a caller that gave up.
struct Meeting {
  std::mutex mutex;
  std::condition_variable changed;
  int arrived = 0;
  int left = 0;
  bool met = false;  // every worker was inside at once
};

std::chrono::steady_clock::time_point after(int ms) {
  return std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
}

}  // namespace

bool waitMainQueueIdle(int timeoutMs) {
  AsyncTaskQueues* queues = getAsyncTaskQueues();
  if (!queues) return false;
  auto meeting = std::make_shared<Meeting>();
  queues->mainQueue()->post(
      [meeting] {
        std::lock_guard<std::mutex> lock(meeting->mutex);
        ++meeting->left;
        meeting->changed.notify_all();
      },
      0);
  std::unique_lock<std::mutex> lock(meeting->mutex);
  return meeting->changed.wait_until(lock, after(timeoutMs), [&] { return meeting->left == 1; });
}

bool waitWorkersIdle(int timeoutMs) {
  AsyncTaskQueues* queues = getAsyncTaskQueues();
  if (!queues) return false;
  constexpr int kWorkers = AsyncTaskQueues::kWorkerCount;
  auto meeting = std::make_shared<Meeting>();
  // Tasks and caller share one deadline, so a task stuck waiting for the others gives its worker
  // back about when the caller gives up.
  const auto deadline = after(timeoutMs);
  for (int i = 0; i < kWorkers; ++i) {
    queues->workerQueue()->post([meeting, deadline] {
      std::unique_lock<std::mutex> lock(meeting->mutex);
      // The last to arrive checks that nobody has left. If one task timed out earlier, left is
      // already 1 and met stays false, even though every task ends up counted.
      if (++meeting->arrived == kWorkers) meeting->met = meeting->left == 0;
      meeting->changed.notify_all();
      // A worker that ran its meeting task alone could take the other one too.
      meeting->changed.wait_until(lock, deadline, [&] { return meeting->arrived == kWorkers; });
      ++meeting->left;
      meeting->changed.notify_all();
    });
  }
  std::unique_lock<std::mutex> lock(meeting->mutex);
  return meeting->changed.wait_until(lock, deadline, [&] { return meeting->left == kWorkers; }) && meeting->met;
}

}  // namespace qel::test
