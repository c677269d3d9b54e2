/*
 * Drives the process-wide main and worker task queues with real threads and checks order,
 * cancelling, shutdown, idle waits and survival of exceptions. The fixture creates the queues
 * before each test and shuts them down and destroys them after it. Tests post lambdas from their
 * own thread; the tasks answer through promises and atomic counters, which the test waits on
 * before it checks results. Tasks capture test locals by reference, so a test has to see them
 * finished, cancelled or dropped before it returns.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "base/AsyncTaskMainQueue.h"
#include "base/AsyncTaskQueues.h"
#include "base/AsyncTaskWorkerQueue.h"
#include "base/AsyncTaskWrapper.h"
#include "support/LogCapture.h"
#include "support/TaskQueueIdle.h"
#include "support/TestClock.h"

namespace {

using namespace std::chrono_literals;

// Creates the process-wide queues for one test and tears them down after.
class AsyncTaskQueuesTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes gtest skip the test body, so the tests use the pointer without
  // checking it.
  void SetUp() override {
    queues = createAsyncTaskQueues();
    ASSERT_NE(queues, nullptr);
  }
  void TearDown() override {
    // Some tests have already shut the queues down; this repeated call relies on shutdown
    // accepting that.
    if (qel::getAsyncTaskQueues()) qel::getAsyncTaskQueues()->shutdown();
    destroyAsyncTaskQueues();
    EXPECT_EQ(qel::getAsyncTaskQueues(), nullptr);
  }
  // Not owned: destroyAsyncTaskQueues() ends the queues' life.
  qel::AsyncTaskQueues* queues = nullptr;
};

// The long default only bounds a failing test, since wait_for returns as soon as the value is set.
// Checks that something has not happened pass a short wait, because they spend all of it.
template <typename T>
bool ready(std::future<T>& f, std::chrono::milliseconds wait = 5000ms) {
  return f.wait_for(wait) == std::future_status::ready;
}

TEST_F(AsyncTaskQueuesTest, CreatesOnce) {
  EXPECT_EQ(createAsyncTaskQueues(), queues);
  EXPECT_EQ(qel::getAsyncTaskQueues(), queues);
}

TEST_F(AsyncTaskQueuesTest, MainQueueRunsInDueOrder) {
  std::vector<int> order;  // touched only on the main task thread
  std::promise<void> done, fromTask;
  queues->mainQueue()->post(nullptr, 0);  // ignored
  // Posted first but due last, so posting order alone would give 100, 0, 1. As the last to run, it
  // also signals that the vector is complete and can be read from the test thread.
  queues->mainQueue()->post([&] { order.push_back(100); done.set_value(); }, 100);
  queues->mainQueue()->post([&] { order.push_back(0); }, 0);
  queues->mainQueue()->post([&] {
    order.push_back(1);
    // A task may post to either queue.
    queues->workerQueue()->post([&] { fromTask.set_value(); });
  }, 0);
  auto f = done.get_future();
  auto g = fromTask.get_future();
  ASSERT_TRUE(ready(f));
  EXPECT_TRUE(ready(g));
  EXPECT_EQ(order, (std::vector<int>{0, 1, 100}));
}

TEST_F(AsyncTaskQueuesTest, CancelledTaskNeverRuns) {
  std::atomic<int> runs{0};
  auto* task = new qel::AsyncTaskWrapper([&] { ++runs; });
  EXPECT_FALSE(queues->mainQueue()->postTask(nullptr, 0));
  EXPECT_FALSE(queues->mainQueue()->cancel(nullptr));
  ASSERT_TRUE(queues->mainQueue()->postTask(task, 200));
  // One reference is the test's own, the other the queue's; a successful cancel gives the queue's
  // back.
  EXPECT_EQ(task->getRefCount(), 2);
  EXPECT_TRUE(queues->mainQueue()->cancel(task));
  EXPECT_FALSE(queues->mainQueue()->cancel(task));
  EXPECT_EQ(task->getRefCount(), 1);

  std::promise<void> done;
  // Due 100 ms after the cancelled task would have been, so once this has run, a task still queued
  // would have shown in the count.
  queues->mainQueue()->post([&] { done.set_value(); }, 300);
  auto f = done.get_future();
  ASSERT_TRUE(ready(f));
  EXPECT_EQ(runs, 0);
  task->release();
}

TEST_F(AsyncTaskQueuesTest, ThirdWorkerTaskWaitsForAFreeWorker) {
  std::promise<void> release1, release2;
  std::shared_future<void> gate1 = release1.get_future().share();
  std::shared_future<void> gate2 = release2.get_future().share();
  std::atomic<int> busy{0};
  std::promise<void> third;
  queues->workerQueue()->post(nullptr);  // taken and skipped
  // The gates are shared futures captured by value, so each blocked task holds its own copy.
  queues->workerQueue()->post([&, gate1] { ++busy; gate1.wait(); });
  queues->workerQueue()->post([&, gate2] { ++busy; gate2.wait(); });
  queues->workerQueue()->post([&] { third.set_value(); });
  auto f = third.get_future();
  for (int i = 0; i < 5000 && busy < 2; ++i) std::this_thread::sleep_for(2ms);  // up to 10 s under load
  EXPECT_EQ(busy, 2);
  EXPECT_FALSE(ready(f, 50ms));
  // One freed worker is enough for the third task; the second gate is still closed here.
  release1.set_value();
  EXPECT_TRUE(ready(f));
  // The second worker has to be let go too, or the join in the fixture's shutdown would wait
  // forever.
  release2.set_value();
}

TEST_F(AsyncTaskQueuesTest, ShutdownDropsWhatHasNotStarted) {
  std::atomic<int> runs{0};
  auto* task = new qel::AsyncTaskWrapper([&] { ++runs; });
  ASSERT_TRUE(queues->mainQueue()->postTask(task, 60000));
  // Keep one worker running through the shutdown and the other waiting.
  std::promise<void> started;
  std::atomic<bool> finished{false};
  queues->workerQueue()->post([&] {
    started.set_value();
    std::this_thread::sleep_for(50ms);
    finished = true;
  });
  // Without this wait the shutdown could come before the task starts and drop it, leaving finished
  // false.
  started.get_future().wait();

  queues->shutdown();
  EXPECT_TRUE(finished);  // the running task ended before the join returned
  EXPECT_EQ(task->getRefCount(), 1);  // the pending task was released

  EXPECT_FALSE(queues->mainQueue()->postTask(task, 0));
  queues->mainQueue()->post([&] { ++runs; }, 0);
  queues->workerQueue()->post([&] { ++runs; });
  // Gives a wrongly accepted task time to run before the count is checked.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(qel::getAsyncTaskQueues(), queues);
  queues->shutdown();  // a second shutdown is harmless
  task->release();
}

TEST_F(AsyncTaskQueuesTest, IdleWaitsFollowEveryTaskPostedBefore) {
  qel::test::TestClock clock;  // frozen: the delayed task never becomes due
  std::atomic<int> workerRuns{0}, mainRuns{0}, delayedRuns{0};
  auto slowly = [](std::atomic<int>& runs) {
    return [&runs] {
      // Sleeping before the increment exposes an idle wait that returns when the queue is empty
      // but a task is still running: the count would fall short.
      std::this_thread::sleep_for(3ms);
      ++runs;
    };
  };
  for (int i = 0; i < 7; ++i) queues->workerQueue()->post(slowly(workerRuns));
  for (int i = 0; i < 5; ++i) queues->mainQueue()->post(slowly(mainRuns), 0);
  queues->mainQueue()->post(slowly(delayedRuns), 60000);
  ASSERT_TRUE(qel::test::waitWorkersIdle());
  EXPECT_EQ(workerRuns, 7);
  ASSERT_TRUE(qel::test::waitMainQueueIdle());
  EXPECT_EQ(mainRuns, 5);
  EXPECT_EQ(delayedRuns, 0);

  // A worker held by a task is not idle until the task ends.
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  queues->workerQueue()->post([gate] { gate.wait(); });
  EXPECT_FALSE(qel::test::waitWorkersIdle(50));
  release.set_value();
  EXPECT_TRUE(qel::test::waitWorkersIdle());
  // The same for the main queue's single thread.
  std::promise<void> releaseMain;
  std::shared_future<void> mainGate = releaseMain.get_future().share();
  queues->mainQueue()->post([mainGate] { mainGate.wait(); }, 0);
  EXPECT_FALSE(qel::test::waitMainQueueIdle(50));
  releaseMain.set_value();
  EXPECT_TRUE(qel::test::waitMainQueueIdle());
}

TEST_F(AsyncTaskQueuesTest, TaskExceptionDoesNotEndItsThread) {
  qel::test::LogCapture cap(true);
  std::promise<void> mainDone, workerDone;
  queues->mainQueue()->post([] { throw std::runtime_error("main"); }, 0);
  queues->mainQueue()->post([&] { mainDone.set_value(); }, 0);
  // Two throws for two workers: if an exception ended its thread, both would be gone and the last
  // task would never run. An int is not a std::exception, so this also covers throws that carry no
  // message text.
  queues->workerQueue()->post([] { throw 1; });
  queues->workerQueue()->post([] { throw 2; });
  queues->workerQueue()->post([&] { workerDone.set_value(); });
  auto f1 = mainDone.get_future();
  auto f2 = workerDone.get_future();
  EXPECT_TRUE(ready(f1));
  EXPECT_TRUE(ready(f2));
  queues->shutdown();  // joins the workers before the capture goes
  EXPECT_TRUE(cap.contains("task failed: main"));
  EXPECT_TRUE(cap.containsTag("AsyncTaskWorker", "task failed"));
}

}  // namespace
