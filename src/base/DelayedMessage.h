// One message of a DelayedMessageQueue.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/MessageSlots.h"

class RefCntObj;

namespace qel {

class DelayedMessage {
 public:
  DelayedMessage() = default;
  DelayedMessage(const DelayedMessage&) = delete;
  DelayedMessage& operator=(const DelayedMessage&) = delete;
  virtual ~DelayedMessage();

  // Messages live in slots laid out in posting order (see MessageSlots.h).
  static void* operator new(size_t size) { return message_slots::allocate(size); }
  static void operator delete(void* p, size_t size) noexcept { message_slots::release(p, size); }

  // Zeroes type and arguments and releases the object; due time and link stay.
  virtual void clear();

  int32_t type = 0;
  int64_t dueTime = 0;  // engine-clock nanoseconds; 0 means due at once
  int32_t arg1 = 0;
  // The delay of a delayed post, kept so that posts from several threads with
  // equal delays fall due in the order they were linked.
  uint32_t delayMs = 0;
  int64_t arg2 = 0;  // an integer or a pointer the queue never dereferences
  RefCntObj* object = nullptr;  // one reference held while set
  DelayedMessage* next = nullptr;
};

}  // namespace qel
