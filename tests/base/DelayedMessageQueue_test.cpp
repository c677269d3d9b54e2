#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "base/DelayedMessageQueue.h"
#include "base/RefCntObj.h"
#include "base/TimeUtil.h"
#include "support/TestClock.h"

namespace {

using qel::DelayedMessage;
using qel::DelayedMessageQueue;

// Counts its own destruction; optionally posts to a queue while dying.
class Tracked : public RefCntObj {
 public:
  explicit Tracked(std::atomic<int>* destroyed, DelayedMessageQueue* postOnDestroy = nullptr)
      : destroyed_(destroyed), queue_(postOnDestroy) {}
  ~Tracked() override {
    if (queue_) postResult = queue_->postDelayed(99, 0, 0, 0);
    ++*destroyed_;
  }
  static inline bool postResult = true;

 private:
  std::atomic<int>* destroyed_;
  DelayedMessageQueue* queue_;
};

// Takes every message that is due now (the test clock never moves during it).
std::vector<int> drainTypes(DelayedMessageQueue& q, size_t count) {
  std::vector<int> types;
  for (size_t i = 0; i < count; ++i) {
    DelayedMessage* m = q.take();
    if (!m) break;
    types.push_back(m->type);
    q.recycle(m);
  }
  return types;
}

TEST(DelayedMessageQueueTest, TakesInDueOrder) {
  qel::test::TestClock clock;
  DelayedMessageQueue q;
  q.postDelayed(30, 0, 0, 30);
  q.postDelayed(10, 0, 0, 10);
  q.postDelayed(20, 0, 0, 20);
  q.postDelayed(21, 0, 0, 20);  // same due time: posting order
  q.postDelayed(22, 0, 0, 20);
  clock.advance(30);
  q.postDelayed(40, 0, 0, 0);  // now + 0 goes after everything already due
  q.post(1, 0, 0);             // due at once: ahead of all, last posted first
  q.post(2, 0, 0);
  EXPECT_EQ(drainTypes(q, 8), (std::vector<int>{2, 1, 10, 20, 21, 22, 30, 40}));
}

// Posts that arrive after the consumer has already taken from the same run of
// messages still go ahead of the pending ones they precede.
TEST(DelayedMessageQueueTest, LaterPostsGoAheadOfPendingOnesTheyPrecede) {
  qel::test::TestClock clock;
  DelayedMessageQueue q;
  q.postDelayed(1, 0, 0, 0);
  q.postDelayed(50, 0, 0, 50);
  q.postDelayed(60, 0, 0, 60);
  EXPECT_EQ(drainTypes(q, 1), (std::vector<int>{1}));
  q.postDelayed(10, 0, 0, 10);  // due before both pending ones
  clock.advance(100);
  EXPECT_EQ(drainTypes(q, 1), (std::vector<int>{10}));
  q.post(2, 0, 0);  // due at once: ahead of the pending 50 and 60
  EXPECT_EQ(drainTypes(q, 1), (std::vector<int>{2}));
  q.postDelayed(70, 0, 0, 0);  // now + 0: after the ones already due
  q.post(3, 0, 0);
  q.post(4, 0, 0);
  EXPECT_EQ(drainTypes(q, 5), (std::vector<int>{4, 3, 50, 60, 70}));
}

// A test clock set back between posts: the later post is due by the clock it read.
TEST(DelayedMessageQueueTest, AClockSetBackDoesNotHoldLaterPosts) {
  qel::test::TestClock clock(50000.0);
  DelayedMessageQueue q;
  q.postDelayed(1, 0, 0, 0);
  EXPECT_EQ(drainTypes(q, 1), (std::vector<int>{1}));
  clock.set(1000.0);
  q.postDelayed(2, 0, 0, 10);
  clock.advance(10);
  q.quitSafely();  // keeps what is due, so take cannot block
  EXPECT_EQ(drainTypes(q, 2), (std::vector<int>{2}));
}

TEST(DelayedMessageQueueTest, CarriesArgumentsAndObject) {
  std::atomic<int> destroyed{0};
  auto* obj = new Tracked(&destroyed);
  DelayedMessageQueue q;
  ASSERT_TRUE(q.post(5, -7, int64_t{1} << 40));
  ASSERT_TRUE(q.postObject(6, obj));
  EXPECT_EQ(obj->getRefCount(), 2);
  DelayedMessage* m = q.take();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->object, obj);
  q.recycle(m);
  EXPECT_EQ(obj->getRefCount(), 1);
  m = q.take();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->arg1, -7);
  EXPECT_EQ(m->arg2, int64_t{1} << 40);
  q.recycle(m);
  obj->release();
  EXPECT_EQ(destroyed, 1);
}

TEST(DelayedMessageQueueTest, RemovesByTypeAndObject) {
  qel::test::TestClock clock;
  std::atomic<int> destroyed{0};
  auto* a = new Tracked(&destroyed);
  auto* b = new Tracked(&destroyed);
  DelayedMessageQueue q;
  q.postObjectDelayed(1, a, 5);
  q.postObjectDelayed(1, b, 1);
  q.postObjectDelayed(2, a, 3);
  q.postDelayed(3, 0, 0, 2);
  q.postDelayed(3, 0, 0, 9);

  EXPECT_FALSE(q.removeMessages(2, b));
  EXPECT_TRUE(q.removeMessages(1, a));
  EXPECT_EQ(a->getRefCount(), 2);  // the type-2 message still holds one
  EXPECT_EQ(b->getRefCount(), 2);
  EXPECT_TRUE(q.removeMessagesOfType(3));
  EXPECT_FALSE(q.removeMessagesOfType(3));
  EXPECT_FALSE(q.removeMessagesOfType(4));

  // Posts after removals (the last message was removed) still sort in.
  q.postDelayed(5, 0, 0, 20);
  q.postDelayed(6, 0, 0, 4);
  clock.advance(30);
  DelayedMessage* m1 = q.take();
  DelayedMessage* m2 = q.take();
  ASSERT_TRUE(m1 && m2);
  EXPECT_EQ(m1->object, b);
  EXPECT_EQ(m2->object, a);
  q.recycle(m1);
  q.recycle(m2);
  EXPECT_EQ(drainTypes(q, 2), (std::vector<int>{6, 5}));
  a->release();
  b->release();
  EXPECT_EQ(destroyed, 2);
}

TEST(DelayedMessageQueueTest, ReleasesRemovedObjectsOutsideTheLock) {
  // Each object posts to the same queue from its destructor; that must not
  // deadlock whichever call drops the last reference.
  std::atomic<int> destroyed{0};
  DelayedMessageQueue q;
  for (int round = 0; round < 3; ++round) {
    auto* obj = new Tracked(&destroyed, &q);
    q.postObjectDelayed(1, obj, 1000);
    obj->release();
    if (round == 0) {
      EXPECT_TRUE(q.removeMessages(1, obj));
    } else if (round == 1) {
      EXPECT_TRUE(q.removeMessagesOfType(1));
    } else {
      q.removeAllMessages();
    }
    EXPECT_EQ(destroyed, round + 1);
    EXPECT_TRUE(Tracked::postResult);
    EXPECT_TRUE(q.removeMessagesOfType(99));
  }
  auto* obj = new Tracked(&destroyed, &q);
  q.postObjectDelayed(1, obj, 1000);
  obj->release();
  q.quit();
  EXPECT_EQ(destroyed, 4);
  EXPECT_FALSE(Tracked::postResult);  // posted after quit: refused

  // The same while the queue itself is destroyed (ASan reports a leak if the
  // dying queue accepted the post).
  auto q2 = std::make_unique<DelayedMessageQueue>();
  obj = new Tracked(&destroyed, q2.get());
  q2->postObjectDelayed(1, obj, 1000);
  obj->release();
  Tracked::postResult = true;
  q2.reset();
  EXPECT_EQ(destroyed, 5);
  EXPECT_FALSE(Tracked::postResult);
}

TEST(DelayedMessageQueueTest, StoppingAFullQueueReleasesEverything) {
  std::atomic<int> destroyed{0};
  auto q = std::make_unique<DelayedMessageQueue>();
  auto* kept = new Tracked(&destroyed);
  constexpr int kCount = 500;
  for (int i = 0; i < kCount; ++i) {
    auto* obj = new Tracked(&destroyed);
    ASSERT_TRUE(q->postObjectDelayed(i % 7, obj, 60000 + static_cast<uint32_t>(i)));
    obj->release();
    q->postObjectDelayed(100, kept, 60000);
  }
  std::thread consumer([&] { EXPECT_EQ(q->take(), nullptr); });
  ASSERT_TRUE(q->waitUntilIdle(10000));  // the consumer sleeps in take
  q->quit();
  consumer.join();
  EXPECT_EQ(destroyed, kCount);
  EXPECT_EQ(kept->getRefCount(), 1);

  // After quit posts are refused and give their reference back.
  EXPECT_FALSE(q->postObjectDelayed(1, kept, 0));
  EXPECT_FALSE(q->postObject(1, kept));
  EXPECT_FALSE(q->post(1, 0, 0));
  EXPECT_EQ(kept->getRefCount(), 1);
  EXPECT_EQ(q->take(), nullptr);
  q->quit();  // a second quit does nothing

  // Destroying a queue with pending messages releases their objects too.
  auto q2 = std::make_unique<DelayedMessageQueue>();
  q2->postObjectDelayed(1, kept, 1000);
  q2.reset();
  EXPECT_EQ(kept->getRefCount(), 1);
  kept->release();
  EXPECT_EQ(destroyed, kCount + 1);
}

TEST(DelayedMessageQueueTest, QuitSafelyKeepsDueMessages) {
  qel::test::TestClock clock;
  DelayedMessageQueue q;
  q.postDelayed(1, 0, 0, 0);
  q.postDelayed(2, 0, 0, 5000);
  q.quitSafely();
  DelayedMessage* m = q.take();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->type, 1);
  q.recycle(m);
  clock.advance(10000);
  EXPECT_EQ(q.take(), nullptr);
}

// A consumer working through a long run of due messages while more are posted:
// whatever the moment the run is stopped, every post is taken in due order,
// found by removal, or released by quit.
TEST(DelayedMessageQueueTest, PostsDuringALongRunKeepTheirOrder) {
  enum class End { TakeAll, RemoveType, Quit, QuitSafely, Destroy };
  const struct {
    End end;
    int takes;  // taken while posting, after the first
  } cases[] = {{End::TakeAll, 17},  {End::TakeAll, 30},    {End::TakeAll, 61},    {End::TakeAll, 90},
               {End::TakeAll, 130}, {End::RemoveType, 23}, {End::RemoveType, 75}, {End::Quit, 29},
               {End::Quit, 85},     {End::QuitSafely, 34}, {End::QuitSafely, 80}, {End::Destroy, 41}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.takes);
    qel::test::TestClock clock;
    std::atomic<int> destroyed{0};
    auto q = std::make_unique<DelayedMessageQueue>();
    std::vector<int> dueNow;  // what is due, in the order it must be taken
    std::vector<int> later;   // due in 5 ms, in posting order
    int posts = 0;
    int objects = 0;
    // Type 7 marks the ones removal drops; types divisible by three carry an object.
    auto postNow = [&](int type) {
      if (type % 3 == 0) {
        auto* obj = new Tracked(&destroyed);
        ASSERT_TRUE(q->postObjectDelayed(type, obj, 0));
        obj->release();
        ++objects;
      } else {
        ASSERT_TRUE(q->postDelayed(type, 0, 0, 0));
      }
      dueNow.push_back(type);
    };
    for (int i = 0; i < 100; ++i) postNow(1000 + i);
    std::vector<int> taken = drainTypes(*q, 1);
    for (int i = 0; i < c.takes; ++i) {
      DelayedMessage* m = q->take();
      ASSERT_NE(m, nullptr);
      taken.push_back(m->type);
      q->recycle(m);
      // Fewer posts than takes, so that walks of earlier posts finish.
      if (i % 2 == 0) {
        postNow(i % 8 == 2 ? 7 : 2000 + posts);
        ++posts;
      }
      if (i % 5 == 2) {
        q->postDelayed(3000 + i, 0, 0, 5);
        later.push_back(3000 + i);
      }
      if (i == c.takes - 3 && (c.end == End::TakeAll || c.end == End::RemoveType)) {
        q->post(4000 + i, 0, 0);  // due at once: taken next
        dueNow.insert(dueNow.begin() + static_cast<std::ptrdiff_t>(taken.size()), 4000 + i);
      }
      if (i % 6 == 1) {
        postNow(2000 + posts);
        ++posts;
      }
    }
    for (size_t i = 0; i < taken.size(); ++i) ASSERT_EQ(taken[i], dueNow[i]) << i;
    std::vector<int> rest(dueNow.begin() + static_cast<std::ptrdiff_t>(taken.size()), dueNow.end());
    switch (c.end) {
      case End::TakeAll:
      case End::RemoveType: {
        if (c.end == End::RemoveType) {
          EXPECT_TRUE(q->removeMessagesOfType(7));
          rest.erase(std::remove(rest.begin(), rest.end(), 7), rest.end());
        }
        clock.advance(10);
        rest.insert(rest.end(), later.begin(), later.end());
        q->quitSafely();  // all are due: take returns null once a message is missing
        EXPECT_EQ(drainTypes(*q, rest.size() + 1), rest);
        break;
      }
      case End::Quit:
        q->quit();
        EXPECT_EQ(destroyed, objects);
        EXPECT_EQ(q->take(), nullptr);
        break;
      case End::QuitSafely:
        q->quitSafely();
        clock.advance(10);
        EXPECT_EQ(drainTypes(*q, rest.size() + 1), rest);
        break;
      case End::Destroy:
        q.reset();
        break;
    }
    q.reset();
    EXPECT_EQ(destroyed, objects);
  }
}

TEST(DelayedMessageQueueTest, FreeListHoldsTen) {
  DelayedMessageQueue q;
  for (int i = 0; i < 12; ++i) q.post(i, 0, 0);
  std::vector<DelayedMessage*> taken;
  for (int i = 0; i < 12; ++i) taken.push_back(q.take());
  for (DelayedMessage* m : taken) q.recycle(m);
  EXPECT_EQ(q.freeMessageCount(), 10);
  q.post(1, 0, 0);
  EXPECT_EQ(q.freeMessageCount(), 9);
  q.recycle(nullptr);
}

// Counts the messages the queue makes.
struct CountingQueue : DelayedMessageQueue {
  int made = 0;
  DelayedMessage* newMessage() override {
    ++made;
    return DelayedMessageQueue::newMessage();
  }
};

TEST(DelayedMessageQueueTest, PostsReuseRecycledMessagesBeforeMakingNewOnes) {
  CountingQueue q;
  auto takeAndRecycle = [&q](int count) {
    std::vector<DelayedMessage*> taken;
    for (int i = 0; i < count; ++i) taken.push_back(q.take());
    for (DelayedMessage* m : taken) q.recycle(m);
  };
  for (int i = 0; i < 25; ++i) q.post(i, 0, 0);
  takeAndRecycle(25);
  EXPECT_EQ(q.made, 25);
  EXPECT_EQ(q.freeMessageCount(), 10);
  // A steady flow makes nothing while the pool has messages.
  for (int i = 0; i < 100; ++i) {
    q.post(1, i, 0);
    DelayedMessage* m = q.take();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->arg1, i);
    q.recycle(m);
  }
  EXPECT_EQ(q.made, 25);
  // Ten posts empty the pool; only the eleventh makes a message.
  for (int i = 0; i < 11; ++i) q.post(2, i, 0);
  EXPECT_EQ(q.freeMessageCount(), 0);
  EXPECT_EQ(q.made, 26);
  takeAndRecycle(11);
  EXPECT_EQ(q.freeMessageCount(), 10);
}

TEST(DelayedMessageQueueTest, BlockingTakeWakesForNewFirstMessageAndQuit) {
  qel::test::TestClock clock;  // frozen: the 5 s message never becomes due
  DelayedMessageQueue q;
  q.postDelayed(1, 0, 0, 5000);
  std::atomic<int> got{-1};
  std::thread consumer([&] {
    DelayedMessage* m = q.take();
    got = m ? m->type : 0;
    q.recycle(m);
    EXPECT_EQ(q.take(), nullptr);  // blocks on the 5 s message until quit
  });
  ASSERT_TRUE(q.waitUntilIdle(10000));  // asleep on the 5 s message
  q.postDelayed(2, 0, 0, 0);
  for (int i = 0; i < 5000 && got < 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));  // up to 10 s
  EXPECT_EQ(got, 2);
  q.quit();
  consumer.join();
}

TEST(DelayedMessageQueueTest, BlockingTakeWakesWhenDue) {
  qel::test::TestClock clock;
  DelayedMessageQueue q;
  q.postDelayed(7, 0, 0, 30);
  std::atomic<bool> done{false};
  std::thread consumer([&] {
    DelayedMessage* m = q.take();
    EXPECT_NE(m, nullptr);
    q.recycle(m);
    done = true;
  });
  ASSERT_TRUE(q.waitUntilIdle(10000));
  EXPECT_FALSE(done);  // the engine clock has not reached the due time
  clock.advance(30);
  consumer.join();  // wakes at the end of its timed wait and sees it due
  EXPECT_TRUE(done);
}

TEST(DelayedMessageQueueTest, IdleOnceEveryDueMessageIsHandled) {
  qel::test::TestClock clock;  // frozen unless advanced
  DelayedMessageQueue q;
  EXPECT_FALSE(q.waitUntilIdle(20)) << "no consumer is waiting yet";
  std::atomic<int> handled{0};
  std::atomic<int> lastType{-1};
  std::thread consumer([&] {
    while (DelayedMessage* m = q.take()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));  // a slow handler
      lastType = m->type;
      ++handled;
      q.recycle(m);
    }
  });
  for (int i = 0; i < 20; ++i) q.postDelayed(1, 0, 0, 0);
  q.postDelayed(2, 0, 0, 5000);
  ASSERT_TRUE(q.waitUntilIdle(10000));
  EXPECT_EQ(handled, 20);  // the message not yet due does not keep it busy

  // Due by the engine clock but not taken (the consumer sleeps on real time): not idle.
  clock.advance(5000);
  EXPECT_FALSE(q.waitUntilIdle(30));
  EXPECT_EQ(handled, 20);
  q.post(3, 0, 0);  // wakes the consumer, which then takes both
  ASSERT_TRUE(q.waitUntilIdle(10000));
  EXPECT_EQ(handled, 22);
  EXPECT_EQ(lastType, 2);

  q.quit();
  consumer.join();
  EXPECT_FALSE(q.waitUntilIdle(20)) << "a queue that has quit is never idle";
}

TEST(DelayedMessageQueueTest, ManyProducersOneConsumer) {
  DelayedMessageQueue q;
  constexpr int kProducers = 4;
  constexpr int kPerProducer = 2000;
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&q, p] {
      for (int i = 0; i < kPerProducer; ++i) q.postDelayed(p, i, 0, 0);
    });
  }
  std::vector<int> next(kProducers, 0);
  for (int n = 0; n < kProducers * kPerProducer; ++n) {
    DelayedMessage* m = q.take();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->arg1, next[m->type]++);  // each producer's messages keep their order
    q.recycle(m);
  }
  for (auto& t : producers) t.join();
}

// Producers mix posts due at once, due now and due a little later while the
// consumer takes and another thread removes: every message is taken or removed
// once, each producer's delayed messages of one delay keep their order, and
// nothing is taken before it is due.
TEST(DelayedMessageQueueTest, MixedDelaysFromManyThreads) {
  DelayedMessageQueue q;
  constexpr int kProducers = 4;
  constexpr int kPerProducer = 1500;
  constexpr int kRemovedType = 100;
  std::atomic<int> removedPosts{0};
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&q, &removedPosts, p] {
      for (int i = 0; i < kPerProducer; ++i) {
        const int kind = i % 5;
        if (kind == 0) {
          q.post(p * 10 + kind, i, 0);
        } else if (kind == 4) {
          q.postDelayed(kRemovedType, i, 0, 0);
          ++removedPosts;
        } else {
          const int64_t postedNs = static_cast<int64_t>(qel::getPreciseElapsedMilliseconds() * 1e6);
          q.postDelayed(p * 10 + kind, i, postedNs, kind == 3 ? 2 : 0);
        }
      }
    });
  }
  std::atomic<bool> stop{false};
  std::atomic<int> removals{0};
  std::thread remover([&] {
    while (!stop) {
      if (q.removeMessagesOfType(kRemovedType)) ++removals;
      std::this_thread::yield();
    }
  });
  const int expected = kProducers * kPerProducer * 4 / 5;
  std::vector<int> last(kProducers * 10, -1);
  int taken = 0;
  int removedTaken = 0;
  while (taken < expected) {
    DelayedMessage* m = q.take();
    ASSERT_NE(m, nullptr);
    if (m->type == kRemovedType) {
      ++removedTaken;
    } else {
      ++taken;
      if (m->type % 10 != 0) {  // posts due at once leave last-posted first
        EXPECT_GT(m->arg1, last[m->type]) << "type " << m->type;
        last[m->type] = m->arg1;
      }
      if (m->type % 10 == 3) {
        const double ms = qel::getPreciseElapsedMilliseconds();
        EXPECT_GE(ms * 1e6 + 1000, static_cast<double>(m->arg2) + 2e6) << "taken before due";
      }
    }
    q.recycle(m);
  }
  for (auto& t : producers) t.join();
  stop = true;
  remover.join();
  q.removeMessagesOfType(kRemovedType);
  q.post(1, 0, 0);
  DelayedMessage* m = q.take();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->type, 1) << "only the final post is left";
  q.recycle(m);
  EXPECT_LE(removedTaken, removedPosts.load());
}

}  // namespace
