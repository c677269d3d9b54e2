#include "base/DelayedMessageQueue.h"

#include <chrono>
#include <cmath>
#include <thread>

#include "base/RefCntObj.h"
#include "base/TimeUtil.h"

namespace qel {

namespace {
// Marks an intake that refuses posts: the address of the intake itself, which is
// never a message.
DelayedMessage* closedMark(std::atomic<DelayedMessage*>* intake) { return reinterpret_cast<DelayedMessage*>(intake); }

// Asks for the line at p in a state this thread may write, so that a read
// followed by a write costs one transfer from the core that wrote it last.
inline void prefetchForWrite(const void* p) {
#if defined(__x86_64__) || defined(__i386__)
  asm volatile("prefetchw %0" : : "m"(*static_cast<const char*>(p)));
#else
  __builtin_prefetch(p, 1);
#endif
}

// The intake holds the newest post first; this gives the posting order.
DelayedMessage* reverseChain(DelayedMessage* chain) {
  DelayedMessage* reversed = nullptr;
  while (chain) {
    DelayedMessage* next = chain->next;
    chain->next = reversed;
    reversed = chain;
    chain = next;
  }
  return reversed;
}
}  // namespace

DelayedMessageQueue::~DelayedMessageQueue() {
  // Refuse posts from the destructors of the objects released below.
  mQuit = true;
  DelayedMessage* intake = mIntake.exchange(closedMark(&mIntake));
  if (intake == closedMark(&mIntake)) intake = nullptr;
  recycleChain(takeStagedLocked());
  DelayedMessage* pending = mPending;
  mPending = nullptr;
  mPendingTail = nullptr;
  recycleChain(intake);
  recycleChain(pending);
  // The members in the pool; one still handed out belongs to its holder.
  const uint32_t bits = mFreeBits.exchange(0, std::memory_order_acquire);
  const uint32_t members = mMemberCount.load(std::memory_order_acquire);
  for (uint32_t k = 0; k < members && k < kMaxFreeMessages; ++k) {
    if (bits & (1u << k)) delete mMembers[k].load(std::memory_order_relaxed);
  }
}

int64_t DelayedMessageQueue::nowNanoseconds() {
  return static_cast<int64_t>(std::llround(getPreciseElapsedMilliseconds() * 1e6));
}

DelayedMessage* DelayedMessageQueue::newMessage() { return new DelayedMessage(); }

DelayedMessage* DelayedMessageQueue::obtainMessage() {
  uint32_t bits = mFreeBits.load(std::memory_order_relaxed);
  while (bits != 0) {
    const uint32_t bit = bits & (~bits + 1);
    if (mFreeBits.compare_exchange_weak(bits, bits & ~bit, std::memory_order_acquire, std::memory_order_relaxed)) {
      DelayedMessage* m = mMembers[__builtin_ctz(bit)].load(std::memory_order_relaxed);
      m->next = nullptr;
      m->dueTime = 0;
      return m;
    }
  }
  DelayedMessage* m = newMessage();
  // Until the pool has all its members, a message made here becomes one.
  uint32_t members = mMemberCount.load(std::memory_order_relaxed);
  while (members < kMaxFreeMessages) {
    if (mMemberCount.compare_exchange_weak(members, members + 1, std::memory_order_relaxed)) {
      mMembers[members].store(m, std::memory_order_release);
      break;
    }
  }
  return m;
}

int DelayedMessageQueue::freeMessageCount() const {
  return __builtin_popcount(mFreeBits.load(std::memory_order_acquire));
}

void DelayedMessageQueue::recycle(DelayedMessage* message) {
  if (!message) return;
  message->clear();
  message->next = nullptr;
  // A member's place was stored before the post that handed it out, so it is
  // seen here; a place being filled holds no message that can be recycled yet.
  const uint32_t members = mMemberCount.load(std::memory_order_acquire);
  for (uint32_t k = 0; k < members && k < kMaxFreeMessages; ++k) {
    if (mMembers[k].load(std::memory_order_acquire) == message) {
      mFreeBits.fetch_or(1u << k, std::memory_order_release);
      return;
    }
  }
  delete message;
}

void DelayedMessageQueue::recycleChain(DelayedMessage* chain) {
  while (chain) {
    DelayedMessage* next = chain->next;
    recycle(chain);
    chain = next;
  }
}

namespace {
// Longest time between a posting thread's clock reading and the moment its
// message is linked that the linking order makes up for.
constexpr int64_t kLinkRaceNs = 100 * 1000000LL;

// A delayed post is never "due at once" (0), even at the clock's origin.
int64_t dueAfter(int64_t now, uint32_t delayMs) {
  int64_t due = now + static_cast<int64_t>(delayMs) * 1000000;
  return due > 0 ? due : 1;
}
}  // namespace

bool DelayedMessageQueue::enqueue(DelayedMessage* message, bool atOnce, uint32_t delayMs) {
  const int64_t dueTime = atOnce ? 0 : dueAfter(nowNanoseconds(), delayMs);
  message->dueTime = dueTime;
  message->delayMs = delayMs;
  DelayedMessage* head = mIntake.load(std::memory_order_relaxed);
  for (;;) {
    if (head == closedMark(&mIntake)) {
      recycle(message);
      return false;
    }
    message->next = head;
    if (mIntake.compare_exchange_weak(head, message, std::memory_order_seq_cst, std::memory_order_relaxed)) break;
  }
  // A post due before the last pending message may go ahead of the first one: it
  // tells the consumer to look at the intake before it takes another message.
  // Posts from one thread mostly come later than the ones before: then this is a
  // read of a line that stays shared.
  if ((dueTime == 0 || dueTime < mLinkedTailDue.load(std::memory_order_seq_cst)) &&
      !mIntakeUrgent.load(std::memory_order_relaxed))
    mIntakeUrgent.store(true, std::memory_order_seq_cst);
  // Pairs with the consumer's store of mWakeBefore before it looks at the intake
  // a last time and sleeps: either it sees this message, or this post sees it asleep.
  if (dueTime < mWakeBefore.load(std::memory_order_seq_cst)) wakeFor(dueTime);
  return true;
}

void DelayedMessageQueue::wakeFor(int64_t dueTime) {
  std::unique_lock<std::mutex> lock(mMutex);
  // One wake-up per wait: later posts before the consumer runs find it awake.
  if (!mWaiting || dueTime >= mWakeBefore.load(std::memory_order_relaxed)) return;
  mWaiting = false;
  mWakeBefore.store(INT64_MIN, std::memory_order_relaxed);
  lock.unlock();
  mCondition.notify_one();
}

void DelayedMessageQueue::linkPending(DelayedMessage* message) {
  int64_t dueTime = message->dueTime;
  if (dueTime != 0) {
    // A post linked after another counts as having read the clock no earlier than
    // that one did: another thread may have read it later and linked first. So posts
    // with equal delays fall due in the order they were linked, and most go last.
    // A reading far behind the last one is a clock that was set back (a test
    // clock), not a race: it starts the count again.
    const int64_t delayNs = static_cast<int64_t>(message->delayMs) * 1000000;
    const int64_t reading = dueTime - delayNs;
    if (mLinkedReading != INT64_MIN && reading < mLinkedReading && mLinkedReading - reading <= kLinkRaceNs) {
      dueTime = dueAfter(mLinkedReading, message->delayMs);
      message->dueTime = dueTime;
    }
    mLinkedReading = dueTime - delayNs;
  }
  // Most posts go last: seen from the tail alone.
  if (dueTime != 0 && mPendingTail && mPendingTail->dueTime <= dueTime) {
    mPendingTail->next = message;
    message->next = nullptr;
    mPendingTail = message;
    return;
  }
  if (dueTime == 0 || !mPending || mPending->dueTime > dueTime) {
    message->next = mPending;
    mPending = message;
    if (!message->next) mPendingTail = message;
    return;
  }
  // Equal due times keep posting order.
  DelayedMessage* at = mPending;
  while (at->next && at->next->dueTime <= dueTime) at = at->next;
  message->next = at->next;
  at->next = message;
  if (!message->next) mPendingTail = message;
}

void DelayedMessageQueue::appendStagedReady(DelayedMessage* first, DelayedMessage* last) {
  if (!first) return;
  if (mStagedReady) {
    mStagedReadyTail->next = first;
  } else {
    mStagedReady = first;
  }
  mStagedReadyTail = last;
}

void DelayedMessageQueue::stageStep() {
  if (!mStagedRest) {
    // The posting threads write the intake's line at each post, so it is taken
    // at most once every kTakesPerStaging takes. Staged posts keep the urgency
    // the intake gave them: they were posted due no earlier than the last pending
    // message, or mIntakeUrgent is set, and neither changes before the drain that
    // links them.
    if (mQuit || mLastDrainCount < kStagingBacklog || ++mTakesSinceStaging < kTakesPerStaging) return;
    mTakesSinceStaging = 0;
    mStagedRest = mIntake.exchange(nullptr, std::memory_order_seq_cst);
    if (!mStagedRest) return;
    mStagedWalkedTail = mStagedRest;
  }
  DelayedMessage* m = mStagedRest;
  mStagedRest = m->next;
  m->next = mStagedWalked;
  mStagedWalked = m;
  if (mStagedRest) {
    prefetchForWrite(&mStagedRest->next);
    return;
  }
  appendStagedReady(mStagedWalked, mStagedWalkedTail);
  mStagedWalked = nullptr;
  mStagedWalkedTail = nullptr;
}

DelayedMessage* DelayedMessageQueue::takeStagedLocked() {
  DelayedMessage* first = mStagedWalked;
  DelayedMessage* last = mStagedWalkedTail;
  if (DelayedMessage* restNewest = mStagedRest) {
    // The older part, once in posting order, ends with its newest message.
    first = reverseChain(restNewest);
    restNewest->next = mStagedWalked;
    if (!mStagedWalked) last = restNewest;
  }
  appendStagedReady(first, last);
  DelayedMessage* staged = mStagedReady;
  mStagedReady = nullptr;
  mStagedReadyTail = nullptr;
  mStagedRest = nullptr;
  mStagedWalked = nullptr;
  mStagedWalkedTail = nullptr;
  return staged;
}

void DelayedMessageQueue::drainIntakeLocked() {
  DelayedMessage* staged = takeStagedLocked();
  // A plain load first: while nothing was posted the line stays shared.
  DelayedMessage* head = mIntake.load(std::memory_order_acquire);
  if (head == closedMark(&mIntake)) head = nullptr;
  if (!head && !staged) return;
  // Reset before the intake is taken; until the new last due time is known, every
  // post linked after the exchange counts as urgent.
  mLinkedTailDue.store(INT64_MAX, std::memory_order_seq_cst);
  mIntakeUrgent.store(false, std::memory_order_seq_cst);
  if (head) head = mIntake.exchange(nullptr, std::memory_order_seq_cst);
  // The last reading may predate these posts (and a test clock may have been set
  // back since): their due times are compared with a new one.
  mLastNow = INT64_MIN;
  int count = 0;
  for (DelayedMessage* m = staged; m; ++count) {
    DelayedMessage* next = m->next;
    linkPending(m);
    m = next;
  }
  for (DelayedMessage* m = reverseChain(head); m; ++count) {
    DelayedMessage* next = m->next;
    linkPending(m);
    m = next;
  }
  mLastDrainCount = count;
  mLinkedTailDue.store(mPendingTail ? mPendingTail->dueTime : INT64_MAX, std::memory_order_seq_cst);
}

DelayedMessage* DelayedMessageQueue::closeIntakeLocked() {
  DelayedMessage* head = mIntake.exchange(closedMark(&mIntake), std::memory_order_acq_rel);
  DelayedMessage* posted = head == closedMark(&mIntake) ? nullptr : reverseChain(head);
  DelayedMessage* staged = takeStagedLocked();
  if (!staged) return posted;
  DelayedMessage* last = staged;
  while (last->next) last = last->next;
  last->next = posted;
  return staged;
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

bool DelayedMessageQueue::firstIsDue() {
  // Read the clock only for a message that is not due by a reading taken after
  // it was posted: a run of messages drained at once costs one reading.
  if (mPending->dueTime > mLastNow) mLastNow = nowNanoseconds();
  return mPending->dueTime <= mLastNow;
}

DelayedMessage* DelayedMessageQueue::take() {
  std::unique_lock<std::mutex> lock(mMutex);
  for (;;) {
    // A due first message that no post still in the intake goes ahead of is
    // taken without touching the intake, which the posting threads are writing.
    if (!mPending || mIntakeUrgent.load(std::memory_order_seq_cst) || !firstIsDue()) drainIntakeLocked();
    if (mPending && firstIsDue()) {
      mWaiting = false;
      DelayedMessage* m = mPending;
      mPending = m->next;
      if (!mPending) {
        mPendingTail = nullptr;
      } else {
        // The next message's lines load while the caller handles this one.
        prefetchForWrite(mPending);
        prefetchForWrite(&mPending->next);
      }
      m->next = nullptr;
      stageStep();
      return m;
    }
    if (mQuit) return nullptr;
    mWaiting = true;
    const int64_t firstDue = mPending ? mPending->dueTime : INT64_MAX;
    mWakeBefore.store(firstDue, std::memory_order_seq_cst);
    // A post linked before the store above did not see the consumer asleep.
    DelayedMessage* head = mIntake.load(std::memory_order_seq_cst);
    if (head && head != closedMark(&mIntake)) {
      mWakeBefore.store(INT64_MIN, std::memory_order_relaxed);
      continue;
    }
    // Sleep the whole remaining time; a post due earlier or quit wakes us.
    if (!mPending) {
      mCondition.wait(lock);
    } else {
      mCondition.wait_for(lock, std::chrono::nanoseconds(firstDue - mLastNow));
    }
    mWakeBefore.store(INT64_MIN, std::memory_order_relaxed);
    mLastNow = nowNanoseconds();
  }
}

bool DelayedMessageQueue::waitUntilIdle(uint32_t timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mMutex);
      if (mQuit) return false;
      // Posts the consumer has not seen yet: those due before its wake-up time
      // wake it; the rest belong in the list it sleeps on.
      drainIntakeLocked();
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
    drainIntakeLocked();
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
    drainIntakeLocked();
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
    drainIntakeLocked();
    removed = mPending;
    mPending = nullptr;
    mPendingTail = nullptr;
  }
  recycleChain(removed);
}

void DelayedMessageQueue::removeAllMessagesLocked() {
  drainIntakeLocked();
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
    DelayedMessage* intake = closeIntakeLocked();
    removed = mPending;
    mPending = nullptr;
    mPendingTail = nullptr;
    if (intake) {
      // Posted last: they follow the pending list.
      DelayedMessage* last = intake;
      while (last->next) last = last->next;
      last->next = removed;
      removed = intake;
    }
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
    for (DelayedMessage* m = closeIntakeLocked(); m;) {
      DelayedMessage* next = m->next;
      linkPending(m);
      m = next;
    }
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
