// Byte stream over a block of memory, either borrowed read-only or owned.
#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>

#include "base/IOAccessor.h"

namespace qel {

class MemoryChunk : public IOAccessor {
 public:
  // Borrows the bytes read-only; the chunk never frees them.
  MemoryChunk(const void* data, uint64_t size, uint64_t position = 0);
  // Takes the bytes over, writable; freed with the chunk.
  MemoryChunk(std::unique_ptr<uint8_t[]> data, uint64_t size, uint64_t position = 0);
  // Allocates size writable bytes (none for size 0), at position 0.
  explicit MemoryChunk(uint64_t size);
  // A bool third argument would silently become a position; say which
  // constructor is meant instead.
  template <typename B, std::enable_if_t<std::is_same_v<B, bool>, int> = 0>
  MemoryChunk(const void* data, uint64_t size, B owns) = delete;
  ~MemoryChunk() override;

  bool isOpen() const override { return mData != nullptr; }
  int close() override { return 0; }
  int64_t getSize() const override { return static_cast<int64_t>(mSize); }
  int64_t tell() const override { return static_cast<int64_t>(mPosition); }
  bool setPosition(int64_t offset, int origin) override;
  size_t read(void* buffer, size_t count) override;
  size_t write(const void* buffer, size_t count) override;
  void* nativeHandle() const override { return mData; }
  int flush() override { return 0; }
  bool isFile() const override { return false; }

  bool isReadOnly() const { return mReadOnly; }

 private:
  uint64_t remaining() const { return mPosition < mSize ? mSize - mPosition : 0; }

  uint8_t* mData = nullptr;
  uint64_t mPosition = 0;
  uint64_t mSize = 0;
  bool mReadOnly = true;
};

}  // namespace qel
