#include "base/MessageSlots.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define QEL_POISON_SLOTS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QEL_POISON_SLOTS 1
#endif
#endif
#ifdef QEL_POISON_SLOTS
#include <sanitizer/asan_interface.h>
#endif

namespace qel {
namespace message_slots {

namespace {

constexpr size_t kBlockSize = 16384;
constexpr uint32_t kSlots = kBlockSize / kSlotSize;  // slot 0 holds the header
constexpr uint32_t kUsable = kSlots - 1;
static_assert(kUsable == kSlotsPerBlock, "the header takes one slot");

// The header of a block, in its first slot.
struct Block {
  // Slots handed out and not yet back, plus, while a thread still fills the
  // block, the ones it has not handed out: zero means nothing uses the block.
  std::atomic<uint32_t> outstanding{0};
  Block* nextKept = nullptr;
};
static_assert(sizeof(Block) <= kSlotSize, "the header fits the first slot");

void poison(void* p, size_t n) {
#ifdef QEL_POISON_SLOTS
  ASAN_POISON_MEMORY_REGION(p, n);
#else
  (void)p;
  (void)n;
#endif
}

void unpoison(void* p, size_t n) {
#ifdef QEL_POISON_SLOTS
  ASAN_UNPOISON_MEMORY_REGION(p, n);
#else
  (void)p;
  (void)n;
#endif
}

struct Kept {
  std::mutex mutex;
  Block* head = nullptr;
  size_t count = 0;
};

// Never destroyed: threads release slots and leave blocks up to the very end.
Kept& kept() {
  static Kept* k = new Kept;
  return *k;
}

Block* blockOf(void* p) {
  return reinterpret_cast<Block*>(reinterpret_cast<uintptr_t>(p) & ~static_cast<uintptr_t>(kBlockSize - 1));
}

Block* takeBlock() {
  Kept& k = kept();
  {
    std::lock_guard<std::mutex> lock(k.mutex);
    if (Block* b = k.head) {
      k.head = b->nextKept;
      --k.count;
      b->nextKept = nullptr;
      return b;
    }
  }
  void* memory = std::aligned_alloc(kBlockSize, kBlockSize);
  if (!memory) throw std::bad_alloc();
  poison(static_cast<char*>(memory) + kSlotSize, kBlockSize - kSlotSize);
  return new (memory) Block();
}

void retire(Block* b) {
  Kept& k = kept();
  {
    std::lock_guard<std::mutex> lock(k.mutex);
    if (k.count < kMaxKeptBlocks) {
      b->nextKept = k.head;
      k.head = b;
      ++k.count;
      return;
    }
  }
  b->~Block();
  unpoison(b, kBlockSize);
  std::free(b);
}

void giveBack(Block* b, uint32_t n) {
  if (b->outstanding.fetch_sub(n, std::memory_order_acq_rel) == n) retire(b);
}

// The block this thread hands slots out of.
struct Filling {
  Block* block = nullptr;
  uint32_t next = kSlots;
  ~Filling() {
    // The slots never handed out come back now; a full block is already
    // counted down by its releases alone.
    if (block && next < kSlots) giveBack(block, kSlots - next);
    // A later thread-local destructor that posts then starts a block of its own
    // instead of handing out slots already given back.
    block = nullptr;
    next = kSlots;
  }
};
thread_local Filling filling;

}  // namespace

void* allocate(size_t size) {
  if (size > kSlotSize) return ::operator new(size);
  Filling& f = filling;
  if (f.next == kSlots) {
    // The full block is left to its releases.
    f.block = nullptr;
    Block* b = takeBlock();
    b->outstanding.store(kUsable, std::memory_order_relaxed);
    f.block = b;
    f.next = 1;
  }
  void* slot = reinterpret_cast<char*>(f.block) + static_cast<size_t>(f.next++) * kSlotSize;
  unpoison(slot, kSlotSize);
  return slot;
}

void release(void* p, size_t size) noexcept {
  if (!p) return;
  if (size > kSlotSize) {
    ::operator delete(p);
    return;
  }
  poison(p, kSlotSize);
  giveBack(blockOf(p), 1);
}

size_t keptBlocks() {
  Kept& k = kept();
  std::lock_guard<std::mutex> lock(k.mutex);
  return k.count;
}

}  // namespace message_slots
}  // namespace qel
