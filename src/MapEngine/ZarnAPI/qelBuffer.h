// A growable buffer of trivially copyable elements that grows by a fixed step,
// or at once by what is missing when that is more than the step.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>

namespace qel {

template <class T>
class qelBuffer {
  static_assert(std::is_trivially_copyable<T>::value, "qelBuffer holds trivially copyable elements");

 public:
  qelBuffer(size_t capacity, size_t step)
      : mData(capacity ? new T[capacity]() : nullptr), mCapacity(capacity), mStep(step ? step : 1) {}
  virtual ~qelBuffer() = default;
  qelBuffer(const qelBuffer&) = delete;
  qelBuffer& operator=(const qelBuffer&) = delete;

  const T* data() const { return mData.get(); }
  size_t size() const { return mSize; }
  size_t capacity() const { return mCapacity; }

  // Appends count elements, growing first when the free room is too small.
  void append(const T* items, size_t count) {
    if (count == 0) return;
    if (mCapacity - mSize < count) {
      if (mStep < count) {
        grow(mCapacity + count);
      } else {
        size_t capacity = mCapacity;
        while (capacity - mSize < count) capacity += mStep;
        // One block per step, as if grown step by step; the content is the same.
        while (mCapacity < capacity) grow(mCapacity + mStep);
      }
    }
    std::memcpy(mData.get() + mSize, items, count * sizeof(T));
    mSize += count;
  }

 private:
  void grow(size_t capacity) {
    std::unique_ptr<T[]> block(new T[capacity]());
    if (mData) std::memcpy(block.get(), mData.get(), mCapacity * sizeof(T));
    mData = std::move(block);
    mCapacity = capacity;
  }

  std::unique_ptr<T[]> mData;
  size_t mSize = 0;
  size_t mCapacity;
  size_t mStep;
};

}  // namespace qel
