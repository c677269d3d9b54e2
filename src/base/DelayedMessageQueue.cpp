#include "base/DelayedMessageQueue.h"

#include <chrono>
#include <cmath>
#include <thread>

#include "base/RefCntObj.h"
#include "base/TimeUtil.h"

namespace qel {

DelayedMessageQueue::~DelayedMessageQueue() {
  // Refuse posts from the destructors of the objects released below.
  mQuit = true;
  DelayedMessage* pending = mPending;
  mPending = nullptr;
  mPendingTail = nullptr;
  recycleChain(pending);
  while (DelayedMessage* m = mFree) {
    mFree = m->next;
    delete m;
  }
  mFreeCount.store(0, std::memory_order_relaxed);
}

int64_t DelayedMessageQueue::nowNanoseconds() {
  return static_cast<int64_t>(std::llround(getPreciseElapsedMilliseconds() * 1e6));
}

void DelayedMessageQueue::lockFreeList() const {
  // The lock is held for a few instructions; yield so that a preempted
  // holder can finish instead of being spun against.
  while (mFreeLock.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
}

void DelayedMessageQueue::unlockFreeList() const { mFreeLock.clear(std::memory_order_release); }

DelayedMessage* DelayedMessageQueue::newMessage() { return new DelayedMessage(); }

DelayedMessage* DelayedMessageQueue::obtainMessage() {
  // Under a steady stream from several threads the list is mostly empty: then the
  // lock, and the cache line it bounces between the posting threads, are skipped.
  if (mFreeCount.load(std::memory_order_relaxed) == 0) return newMessage();
  lockFreeList();
  DelayedMessage* m = mFree;
  if (m) {
    mFree = m->next;
    mFreeCount.store(mFreeCount.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
  }
  unlockFreeList();
  if (!m) return newMessage();
  m->next = nullptr;
  m->dueTime = 0;
  return m;
}

int DelayedMessageQueue::freeMessageCount() const {
  lockFreeList();
  int n = mFreeCount.load(std::memory_order_relaxed);
  unlockFreeList();
  return n;
}

void DelayedMessageQueue::recycle(DelayedMessage* message) {
  if (!message) return;
  message->clear();
  message->next = nullptr;
  // A full list (the usual case while posts outpace takes) is seen without the lock.
  if (mFreeCount.load(std::memory_order_relaxed) >= kMaxFreeMessages) {
    delete message;
    return;
  }
  lockFreeList();
  const int32_t count = mFreeCount.load(std::memory_order_relaxed);
  bool keep = count < kMaxFreeMessages;
  if (keep) {
    message->next = mFree;
    mFree = message;
    mFreeCount.store(count + 1, std::memory_order_relaxed);
  }
  unlockFreeList();
  if (!keep) delete message;
}

void DelayedMessageQueue::recycleChain(DelayedMessage* chain) {
  while (chain) {
    DelayedMessage* next = chain->next;
    recycle(chain);
    chain = next;
  }
}

namespace {
// A delayed post is never "due at once" (0), even at the clock's origin.
int64_t dueAfter(int64_t now, uint32_t delayMs) {
  int64_t due = now + static_cast<int64_t>(delayMs) * 1000000;
  return due > 0 ? due : 1;
}
}  // namespace

bool DelayedMessageQueue::enqueue(DelayedMessage* message, bool atOnce, uint32_t delayMs) {
  // The clock is read before the mutex is taken, keeping the posts' critical sections
  // short when many threads post at once.
  int64_t dueTime = atOnce ? 0 : dueAfter(nowNanoseconds(), delayMs);
  std::unique_lock<std::mutex> lock(mMutex);
  if (mQuit) {
    lock.unlock();
    recycle(message);
    return false;
  }
  // Another thread linked a later message after our clock reading: read it again, so
  // that posts with equal delays go last in the order they are linked, without a walk
  // of the list.
  if (dueTime != 0 && mPendingTail && mPendingTail->dueTime > dueTime)
    dueTime = dueAfter(nowNanoseconds(), delayMs);
  message->dueTime = dueTime;
  // Most posts go last: seen from the tail alone, without reading the first message,
  // which the consumer is busy with.
  if (dueTime != 0 && mPendingTail && mPendingTail->dueTime <= dueTime) {
    mPendingTail->next = message;
    message->next = nullptr;
    mPendingTail = message;
    return true;
  }
  if (dueTime == 0 || !mPending || mPending->dueTime > dueTime) {
    message->next = mPending;
    mPending = message;
    if (!message->next) mPendingTail = message;
    // One wake-up per wait: later posts before the consumer runs find it awake.
    const bool wake = mWaiting;
    mWaiting = false;
    lock.unlock();
    if (wake) mCondition.notify_one();
    return true;
  }
  // Equal due times keep posting order; the first message is unchanged, so
  // the consumer need not wake.
  DelayedMessage* at = mPending;
  while (at->next && at->next->dueTime <= dueTime) at = at->next;
  message->next = at->next;
  at->next = message;
  if (!message->next) mPendingTail = message;
  return true;
}

bool DelayedMessageQueue::postDelayed(int type, int arg1, int64_t arg2, uint32_t delayMs) {
  DelayedMessage* m = obtainMessage();
  m->type = type;
  m->arg1 = arg1;
  m->arg2 = arg2;
  return enqueue(m, false, delayMs);
}

bool DelayedMessageQueue::postObjectDelayed(int type, RefCntObj* object, uint32_t delayMs) {
  DelayedMessage* m = obtainMessage();
  m->type = type;
  if (object) object->addRef();
  m->object = object;
  return enqueue(m, false, delayMs);
}

bool DelayedMessageQueue::post(int type, int arg1, int64_t arg2) {
  DelayedMessage* m = obtainMessage();
  m->type = type;
  m->arg1 = arg1;
  m->arg2 = arg2;
  return enqueue(m, true, 0);
}

bool DelayedMessageQueue::postObject(int type, RefCntObj* object) {
  DelayedMessage* m = obtainMessage();
  m->type = type;
  if (object) object->addRef();
  m->object = object;
  return enqueue(m, true, 0);
}

DelayedMessage* DelayedMessageQueue::take() {
  // Read before the mutex is taken; read again under it only when the first message
  // does not look due yet (it may have been posted after this reading).
  int64_t now = nowNanoseconds();
  std::unique_lock<std::mutex> lock(mMutex);
  bool read = false;  // now was read with the mutex held
  for (;;) {
    if (mPending && mPending->dueTime > now && !read) {
      now = nowNanoseconds();
      read = true;
    }
    if (mPending && mPending->dueTime <= now) {
      mWaiting = false;
      DelayedMessage* m = mPending;
      mPending = m->next;
      if (!mPending) mPendingTail = nullptr;
      m->next = nullptr;
      return m;
    }
    if (mQuit) return nullptr;
    // Sleeps at once: a consumer that looks again with the mutex dropped and taken
    // in a loop makes every producer's post wait for the mutex in the kernel.
    mWaiting = true;
    if (!mPending) {
      mCondition.wait(lock);
    } else {
      // Sleep the whole remaining time; a new first message or quit wakes
      // us earlier. Waiting releases the mutex even for sub-millisecond rests.
      mCondition.wait_for(lock, std::chrono::nanoseconds(mPending->dueTime - now));
    }
    now = nowNanoseconds();
    read = true;
  }
}

bool DelayedMessageQueue::waitUntilIdle(uint32_t timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mMutex);
      if (mQuit) return false;
      // mWaiting is set under the mutex just before take sleeps and cleared by
      // the post that wakes it; a message that became due while it sleeps counts as work.
      if (mWaiting && !(mPending && mPending->dueTime <= nowNanoseconds())) return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

template <typename Match>
DelayedMessage* DelayedMessageQueue::unlinkPending(Match match) {
  DelayedMessage* removed = nullptr;
  DelayedMessage** tail = &removed;
  DelayedMessage* last = nullptr;
  for (DelayedMessage** link = &mPending; *link;) {
    DelayedMessage* m = *link;
    if (match(m)) {
      *link = m->next;
      m->next = nullptr;
      *tail = m;
      tail = &m->next;
    } else {
      last = m;
      link = &m->next;
    }
  }
  mPendingTail = last;
  return removed;
}

bool DelayedMessageQueue::removeMessagesOfType(int type) {
  DelayedMessage* removed;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    removed = unlinkPending([type](const DelayedMessage* m) { return m->type == type; });
  }
  const bool any = removed != nullptr;
  recycleChain(removed);
  return any;
}

bool DelayedMessageQueue::removeMessages(int type, RefCntObj* object) {
  DelayedMessage* removed;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    removed = unlinkPending(
        [type, object](const DelayedMessage* m) { return m->type == type && m->object == object; });
  }
  const bool any = removed != nullptr;
  recycleChain(removed);
  return any;
}

void DelayedMessageQueue::removeAllMessages() {
  DelayedMessage* removed;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    removed = mPending;
    mPending = nullptr;
    mPendingTail = nullptr;
  }
  recycleChain(removed);
}

void DelayedMessageQueue::removeAllMessagesLocked() {
  DelayedMessage* removed = mPending;
  mPending = nullptr;
  mPendingTail = nullptr;
  recycleChain(removed);
}

void DelayedMessageQueue::quit() {
  DelayedMessage* removed;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mQuit) return;
    mQuit = true;
    removed = mPending;
    mPending = nullptr;
    mPendingTail = nullptr;
  }
  mCondition.notify_one();
  recycleChain(removed);
}

void DelayedMessageQueue::quitSafely() {
  DelayedMessage* removed = nullptr;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mQuit) return;
    mQuit = true;
    const int64_t now = nowNanoseconds();
    // The list is ordered, so the due messages form its head.
    DelayedMessage** link = &mPending;
    DelayedMessage* last = nullptr;
    while (*link && (*link)->dueTime <= now) {
      last = *link;
      link = &(*link)->next;
    }
    removed = *link;
    *link = nullptr;
    mPendingTail = last;
  }
  mCondition.notify_one();
  recycleChain(removed);
}

}  // namespace qel
