// Inbox of a long-lived worker thread: any thread posts messages due after a
// delay; one consumer takes them in due-time order.
//
// Posts do not take the mutex: each pushes its message on a lock-free intake
// stack, and whoever holds the mutex (the consumer, a remover, quit) moves the
// intake into the ordered pending list in the order the posts were linked. A post
// takes the mutex only to wake a consumer that sleeps past the new message's due
// time.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "base/DelayedMessage.h"

class RefCntObj;

namespace qel {

class DelayedMessageQueue {
 public:
  // Most recycled messages kept for reuse.
  static constexpr int kMaxFreeMessages = 10;

  DelayedMessageQueue() = default;
  DelayedMessageQueue(const DelayedMessageQueue&) = delete;
  DelayedMessageQueue& operator=(const DelayedMessageQueue&) = delete;
  // The consumer must have ended.
  virtual ~DelayedMessageQueue();

  virtual DelayedMessage* newMessage();
  DelayedMessage* obtainMessage();

  // Each post returns false once the queue has quit (taking nothing).
  bool postDelayed(int type, int arg1, int64_t arg2, uint32_t delayMs);
  bool postObjectDelayed(int type, RefCntObj* object, uint32_t delayMs);
  // Due at once, ahead of every pending message.
  bool post(int type, int arg1, int64_t arg2);
  bool postObject(int type, RefCntObj* object);

  // Blocks until the first message is due; null once quit and nothing is due.
  // The caller hands the message back with recycle.
  DelayedMessage* take();
  void recycle(DelayedMessage* message);

  bool removeMessagesOfType(int type);
  bool removeMessages(int type, RefCntObj* object);
  void removeAllMessages();
  // For a caller already holding mutex(). The removed objects are released
  // while that lock is held, so none of them may post to this queue (a post
  // takes the mutex to wake a sleeping consumer).
  void removeAllMessagesLocked();

  // Drops every pending message and makes take return null.
  void quit();
  // Keeps the messages already due for take, drops the later ones.
  void quitSafely();

  // True once the consumer waits in take with no message due by the engine
  // clock, so every message due before the call has been handled; false after
  // timeoutMs of real time or once the queue has quit. Looks every millisecond.
  bool waitUntilIdle(uint32_t timeoutMs);

  std::mutex& mutex() { return mMutex; }
  int freeMessageCount() const;

 private:
  // Engine-clock time in nanoseconds.
  static int64_t nowNanoseconds();
  // Due at once (0) or delayMs after the moment of the post.
  bool enqueue(DelayedMessage* message, bool atOnce, uint32_t delayMs);
  // Links one posted message into the pending list by due time (mutex held).
  void linkPending(DelayedMessage* message);
  // Moves every posted message from the intake into the pending list (mutex held).
  void drainIntakeLocked();
  // Takes the intake for good: later posts are refused (mutex held).
  DelayedMessage* closeIntakeLocked();
  // One step of putting posts taken from the intake early into posting order;
  // takes the intake again once that is done (mutex held).
  void stageStep();
  // Appends a walked batch, first to last in posting order, to the staged posts.
  void appendStagedReady(DelayedMessage* first, DelayedMessage* last);
  // The staged posts in posting order, walked to the end; none stay staged (mutex held).
  DelayedMessage* takeStagedLocked();
  // True when the first pending message is due (mutex held, a first message exists).
  bool firstIsDue();
  // Wakes the consumer when it sleeps past dueTime.
  void wakeFor(int64_t dueTime);
  // Clears and recycles a chain linked through next; called without the mutex
  // so that an object's destructor may use this queue.
  void recycleChain(DelayedMessage* chain);
  // Unlinks the pending messages that match into a chain (mutex held).
  template <typename Match>
  DelayedMessage* unlinkPending(Match match);

  bool mQuit = false;
  bool mWaiting = false;
  DelayedMessage* mPending = nullptr;
  DelayedMessage* mPendingTail = nullptr;  // last pending message
  // Latest clock reading of a delayed post moved into the pending list (mutex held).
  int64_t mLinkedReading = INT64_MIN;
  // The consumer's last clock reading, taken after every pending message was
  // posted; the smallest value when none is (mutex held).
  int64_t mLastNow = INT64_MIN;
  // Posts taken from the intake before the pending list ran out, while a backlog
  // lasts, and put into posting order one step per take: walking the intake's
  // chain loads each message from the core that posted it, one after another,
  // and a step per take lets that load overlap the handling of a message. They
  // count as still posted: every drain links them ahead of the intake (mutex held).
  static constexpr int kStagingBacklog = 64;  // messages linked by the last drain
  static constexpr int kTakesPerStaging = 16;
  DelayedMessage* mStagedReady = nullptr;  // walked batches, in posting order
  DelayedMessage* mStagedReadyTail = nullptr;
  DelayedMessage* mStagedRest = nullptr;    // the batch being walked: its older part, newest first
  DelayedMessage* mStagedWalked = nullptr;  // and its newer part, in posting order
  DelayedMessage* mStagedWalkedTail = nullptr;
  int mLastDrainCount = 0;
  int mTakesSinceStaging = 0;
  // Posted messages not yet in the pending list, newest first; closedIntake() once
  // the queue has quit. Posting threads share this line, so it is kept apart.
  alignas(64) std::atomic<DelayedMessage*> mIntake{nullptr};
  // The due time of the last pending message when the intake was last drained
  // (the largest value while it is drained): a post due earlier, or due at once,
  // sets mIntakeUrgent, and the consumer then drains the intake before it takes the
  // first pending message. Otherwise it takes that message without touching the
  // intake, which the posting threads are writing.
  alignas(64) std::atomic<int64_t> mLinkedTailDue{INT64_MAX};
  std::atomic<bool> mIntakeUrgent{false};
  // While the consumer sleeps: the due time of the first pending message (or the
  // largest value with none); a post due earlier wakes it. The smallest value while
  // it is awake, so that posts never take the mutex then.
  alignas(64) std::atomic<int64_t> mWakeBefore{INT64_MIN};
  // The pool of recycled messages: the first kMaxFreeMessages messages this queue
  // makes become its members, each with a place of its own, and a bit per place
  // says the member is in the pool. A post takes a member whose bit is set; a
  // recycled member sets its bit again, and any other recycled message is
  // deleted. The members are written once, so in a steady stream the only line
  // that posting threads and the consumer both write for the pool is the bit
  // word, and only as members go round; the other messages are made by the
  // posting threads and deleted by the consumer, each on its own.
  alignas(64) std::atomic<uint32_t> mFreeBits{0};
  alignas(64) std::atomic<uint32_t> mMemberCount{0};
  std::atomic<DelayedMessage*> mMembers[kMaxFreeMessages] = {};
  alignas(64) std::mutex mMutex;
  std::condition_variable mCondition;
};

}  // namespace qel
