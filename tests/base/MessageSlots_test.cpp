#include "base/MessageSlots.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <thread>
#include <vector>

#include "base/DelayedMessage.h"

namespace qel {
namespace {

using message_slots::kSlotSize;
using message_slots::kSlotsPerBlock;

// Blocks are aligned to their size: one header slot and the slots handed out.
uintptr_t blockOf(const void* p) {
  constexpr uintptr_t kBlockSize = kSlotSize * (kSlotsPerBlock + 1);
  return reinterpret_cast<uintptr_t>(p) & ~(kBlockSize - 1);
}

std::vector<void*> allocateOnAThread(size_t count) {
  std::vector<void*> slots;
  std::thread([&] {
    for (size_t i = 0; i < count; ++i) slots.push_back(message_slots::allocate(kSlotSize));
  }).join();
  return slots;
}

size_t adjacentPairs(const std::vector<uintptr_t>& addresses) {
  size_t adjacent = 0;
  for (size_t i = 1; i < addresses.size(); ++i) adjacent += addresses[i] == addresses[i - 1] + kSlotSize ? 1 : 0;
  return adjacent;
}

TEST(MessageSlotsTest, AThreadsSlotsLieInOrderAndABlockIsReusedOnlyOnceAllItsSlotsAreBack) {
  // Three full blocks and a part of a fourth, whose rest the thread gives back as it ends.
  constexpr size_t kCount = 3 * kSlotsPerBlock + 10;
  std::vector<void*> slots = allocateOnAThread(kCount);
  std::vector<uintptr_t> addresses;
  for (void* p : slots) addresses.push_back(reinterpret_cast<uintptr_t>(p));
  EXPECT_EQ(adjacentPairs(addresses), kCount - 4);
  const uintptr_t first = blockOf(slots.front());
  std::set<uintptr_t> later;
  for (size_t i = kSlotsPerBlock; i < kCount; ++i) later.insert(blockOf(slots[i]));
  ASSERT_EQ(later.size(), 3u);
  ASSERT_EQ(later.count(first), 0u);

  // Every slot but the very first comes back, from another thread.
  std::thread([&] {
    for (size_t i = slots.size(); i-- > 1;) message_slots::release(slots[i], kSlotSize);
  }).join();
  // The next thread fills the three blocks that came back whole (the fourth's
  // unused slots came back as its thread ended), not the first.
  std::vector<void*> next = allocateOnAThread(3 * kSlotsPerBlock);
  std::set<uintptr_t> reused;
  for (void* p : next) reused.insert(blockOf(p));
  EXPECT_EQ(reused, later);
  // Once the first slot is back too, its block is reused.
  message_slots::release(slots.front(), kSlotSize);
  std::vector<void*> last = allocateOnAThread(1);
  EXPECT_EQ(blockOf(last[0]), first);
  for (void* p : next) message_slots::release(p, kSlotSize);
  message_slots::release(last[0], kSlotSize);
}

struct WideMessage : DelayedMessage {
  char payload[3 * kSlotSize] = {};
};

TEST(MessageSlotsTest, MessagesLargerThanASlotUseTheOrdinaryHeap) {
  std::vector<DelayedMessage*> small, wide;
  std::thread([&] {
    for (int i = 0; i < 4; ++i) {
      wide.push_back(new WideMessage());
      small.push_back(new DelayedMessage());
    }
  }).join();
  // The small ones still follow each other: the wide ones took no slots.
  std::vector<uintptr_t> addresses;
  for (DelayedMessage* m : small) addresses.push_back(reinterpret_cast<uintptr_t>(m));
  EXPECT_EQ(adjacentPairs(addresses), 3u);
  for (DelayedMessage* m : wide) {
    static_cast<WideMessage*>(m)->payload[0] = 1;
    delete m;
  }
  for (DelayedMessage* m : small) delete m;
}

}  // namespace
}  // namespace qel
