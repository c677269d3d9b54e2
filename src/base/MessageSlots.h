// Storage for queue messages: fixed slots carved, in allocation order, out of
// blocks that each allocating thread fills alone. A thread's posts then lie side
// by side in memory, so a consumer walking them in posting order reads ahead
// instead of waiting on each, and allocating takes no lock and walks no free
// chunks. Any thread may release a slot; a block is reused once every slot it
// handed out has come back.
#pragma once

#include <cstddef>

namespace qel {
namespace message_slots {

// Largest object a slot holds.
constexpr size_t kSlotSize = 64;
// Slots a block hands out, and blocks kept for reuse once all of theirs are back;
// blocks beyond that go back to the C library.
constexpr size_t kSlotsPerBlock = 255;
constexpr size_t kMaxKeptBlocks = 16;

// Memory for an object of `size` bytes: a slot when it fits, else operator new.
void* allocate(size_t size);
// Gives back what allocate(size) returned.
void release(void* p, size_t size) noexcept;

// Blocks kept for reuse, for tests.
size_t keptBlocks();

}  // namespace message_slots
}  // namespace qel
