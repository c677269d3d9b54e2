// A growable malloc-backed array of trivially copyable elements. A builder that hands
// the block to its caller takes `data` out (release); the receiver frees it with free.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

namespace qel {

template <typename T>
class SimpleBuffer {
  static_assert(std::is_trivially_copyable<T>::value, "SimpleBuffer holds trivially copyable elements");

 public:
  explicit SimpleBuffer(int32_t initialCapacity = 128, int32_t step = 128) : growStep(step > 0 ? step : 128) {
    if (initialCapacity > 0) {
      data = static_cast<T*>(std::malloc(sizeof(T) * static_cast<size_t>(initialCapacity)));
      if (data) capacity = initialCapacity;
    }
  }
  virtual ~SimpleBuffer() {
    if (data) std::free(data);
  }
  SimpleBuffer(const SimpleBuffer&) = delete;
  SimpleBuffer& operator=(const SimpleBuffer&) = delete;

  // Appends n elements; returns the index of the first appended one, or -1 when the
  // buffer cannot grow (allocation failure or more than INT32_MAX elements).
  int32_t append(const T* src, int32_t n) {
    if (n <= 0) return count;
    if (capacity - count < n) {
      int64_t grown = static_cast<int64_t>(capacity) + (growStep < n ? n : growStep);
      if (grown > std::numeric_limits<int32_t>::max()) return -1;
      T* block = static_cast<T*>(std::malloc(sizeof(T) * static_cast<size_t>(grown)));
      if (!block) return -1;
      if (data) {
        if (count > 0) std::memcpy(block, data, sizeof(T) * static_cast<size_t>(count));
        std::free(data);
      }
      data = block;
      capacity = static_cast<int32_t>(grown);
    }
    std::memcpy(data + count, src, sizeof(T) * static_cast<size_t>(n));
    int32_t first = count;
    count += n;
    return first;
  }
  int32_t append(const T& value) { return append(&value, 1); }

  // Hands the block over: the buffer is left empty and no longer frees it.
  T* release() {
    T* block = data;
    data = nullptr;
    count = 0;
    capacity = 0;
    return block;
  }

  T* data = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;
  int32_t growStep = 128;
};

}  // namespace qel
