// Intrusively counted base of engine objects that travel between threads
// (HTTP requests, queue messages and their payloads, task wrappers).
#pragma once

#include <atomic>
#include <cstdint>

class RefCntObj {
 public:
  // A new object holds one reference, owned by its creator.
  RefCntObj() = default;
  RefCntObj(const RefCntObj&) = delete;
  RefCntObj& operator=(const RefCntObj&) = delete;

  // Takes one more reference.
  void addRef() { mRefCount.fetch_add(1, std::memory_order_relaxed); }

  // Drops one reference; the release that takes the count to 0 deletes the
  // object through its virtual destructor.
  void release();

  int32_t getRefCount() const { return mRefCount.load(std::memory_order_acquire); }

 protected:
  virtual ~RefCntObj();

 private:
  std::atomic<int32_t> mRefCount{1};
};

namespace qel {
using ::RefCntObj;
}  // namespace qel
