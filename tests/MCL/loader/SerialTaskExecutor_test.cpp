#include "MCL/util/SerialTaskExecutor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qel {
namespace {

// Records run and cancel into a shared journal; a blocking task holds its run
// until released, and a cancel releases it.
class Journal {
 public:
  void add(const std::string& e) {
    std::lock_guard<std::mutex> lock(mMutex);
    mEntries.push_back(e);
    mChanged.notify_all();
  }
  std::vector<std::string> entries() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mEntries;
  }
  bool waitFor(const std::string& e) {
    std::unique_lock<std::mutex> lock(mMutex);
    return mChanged.wait_for(lock, std::chrono::seconds(10), [&] {
      return std::find(mEntries.begin(), mEntries.end(), e) != mEntries.end();
    });
  }

 private:
  mutable std::mutex mMutex;
  std::condition_variable mChanged;
  std::vector<std::string> mEntries;
};

class JournalTask : public ExecutionTask {
 public:
  JournalTask(Journal& journal, std::string name, bool blocks = false)
      : mJournal(journal), mName(std::move(name)), mBlocks(blocks) {}

  void run() override {
    {
      std::lock_guard<std::mutex> lock(mMutex);
      if (mState != 0) return;
      mState = 1;
    }
    mJournal.add("run " + mName);
    if (mBlocks) {
      std::unique_lock<std::mutex> lock(mMutex);
      mRelease.wait(lock, [this] { return mReleased; });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    mJournal.add("end " + mName);
    if (onEnd) onEnd();
    std::lock_guard<std::mutex> lock(mMutex);
    mState = 2;
    mDone.notify_one();
  }
  void cancel() override {
    mJournal.add("cancel " + mName);
    std::unique_lock<std::mutex> lock(mMutex);
    if (mState == 0) {
      mState = 2;
    } else if (mState == 1) {
      mReleased = true;
      mRelease.notify_one();
      mDone.wait(lock, [this] { return mState == 2; });
    }
  }
  // Called at the end of the run, before the task counts as done (where a
  // load calls its listener).
  std::function<void()> onEnd;

  void release() {
    std::lock_guard<std::mutex> lock(mMutex);
    mReleased = true;
    mRelease.notify_one();
  }

 private:
  Journal& mJournal;
  std::string mName;
  bool mBlocks;
  std::mutex mMutex;
  std::condition_variable mRelease, mDone;
  bool mReleased = false;
  int mState = 0;
};

TEST(SerialTaskExecutor, TaskIdsCountUpAcrossTasks) {
  Journal j;
  JournalTask a(j, "a"), b(j, "b"), c(j, "c");
  EXPECT_EQ(b.getId(), a.getId() + 1);
  EXPECT_EQ(c.getId(), b.getId() + 1);
}

TEST(SerialTaskExecutor, RunsInPostingOrderOneAtATime) {
  Journal j;
  SerialTaskExecutor executor;
  executor.start();
  auto a = std::make_shared<JournalTask>(j, "a");
  auto b = std::make_shared<JournalTask>(j, "b");
  executor.post(a);
  executor.post(b);
  ASSERT_TRUE(j.waitFor("end b"));
  EXPECT_EQ(j.entries(), (std::vector<std::string>{"run a", "end a", "run b", "end b"}));
}

TEST(SerialTaskExecutor, CancellingWaitingAndRunningTasks) {
  Journal j;
  SerialTaskExecutor executor;
  executor.start();
  auto blocker = std::make_shared<JournalTask>(j, "blocker", true);
  auto waiting = std::make_shared<JournalTask>(j, "waiting");
  auto precancelled = std::make_shared<JournalTask>(j, "pre");
  executor.post(blocker);
  ASSERT_TRUE(j.waitFor("run blocker"));
  executor.post(waiting);
  precancelled->cancel();  // cancelled before it started: returns at once when reached
  executor.post(precancelled);

  // A waiting task is dropped without being cancelled.
  executor.cancel(waiting);
  // The running one is cancelled; the call returns after its run ended.
  executor.cancel(blocker->getId());
  auto entries = j.entries();
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.back(), "end blocker");
  executor.cancel(blocker->getId());  // finished: nothing happens
  executor.cancel(12345678);          // unknown: nothing happens

  // The dropped task still runs when posted again.
  executor.post(waiting);
  ASSERT_TRUE(j.waitFor("end waiting"));
  EXPECT_EQ(j.entries(), (std::vector<std::string>{"run blocker", "cancel pre", "cancel blocker", "end blocker",
                                                   "run waiting", "end waiting"}));
}

TEST(SerialTaskExecutor, StopCancelsTheRunningTaskAndDropsTheRest) {
  Journal j;
  SerialTaskExecutor executor;
  executor.start();
  auto blocker = std::make_shared<JournalTask>(j, "blocker", true);
  auto waiting = std::make_shared<JournalTask>(j, "waiting");
  executor.post(blocker);
  ASSERT_TRUE(j.waitFor("run blocker"));
  executor.post(waiting);
  executor.stop();
  executor.post(std::make_shared<JournalTask>(j, "late"));
  EXPECT_EQ(j.entries(), (std::vector<std::string>{"run blocker", "cancel blocker", "end blocker"}));
}

// A running task's cancel may wait on work that posts to the same executor.
TEST(SerialTaskExecutor, CancelDoesNotHoldTheExecutorWhileWaiting) {
  Journal j;
  SerialTaskExecutor executor;
  executor.start();
  auto follower = std::make_shared<JournalTask>(j, "follower");

  auto poster = std::make_shared<JournalTask>(j, "poster", true);
  poster->onEnd = [&executor, follower] { executor.post(follower); };
  executor.post(poster);
  ASSERT_TRUE(j.waitFor("run poster"));
  std::thread canceller([&] { executor.cancel(poster->getId()); });
  canceller.join();
  ASSERT_TRUE(j.waitFor("end follower"));
}

}  // namespace
}  // namespace qel
