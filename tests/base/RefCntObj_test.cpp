/*
 * Checks that an object starting with one reference is deleted by the release that drops the last
 * one, and only then, first on one thread and then with eight threads releasing at once.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "base/RefCntObj.h"

namespace {

class Counted : public RefCntObj {
 public:
  explicit Counted(std::atomic<int>* deletions) : deletions_(deletions) {}
  ~Counted() override { ++*deletions_; }

 private:
  std::atomic<int>* deletions_;
};

TEST(RefCntObjTest, LastReleaseDeletesOnce) {
  std::atomic<int> deletions{0};
  auto* obj = new Counted(&deletions);
  EXPECT_EQ(obj->getRefCount(), 1);
  obj->addRef();
  obj->release();
  EXPECT_EQ(deletions, 0);
  obj->release();
  EXPECT_EQ(deletions, 1);
}

TEST(RefCntObjTest, ConcurrentReleasesDeleteExactlyOnce) {
  std::atomic<int> deletions{0};
  constexpr int kThreads = 8;
  constexpr int kRefsPerThread = 1000;
  for (int round = 0; round < 20; ++round) {
    auto* obj = new Counted(&deletions);
    // The new object already holds one reference, so 7999 more make 8000, exactly what 8 threads
    // releasing 1000 times each give back.
    for (int i = 0; i < kThreads * kRefsPerThread - 1; ++i) obj->addRef();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([obj] {
        for (int i = 0; i < kRefsPerThread; ++i) obj->release();
      });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(deletions, round + 1);
  }
}

}  // namespace
