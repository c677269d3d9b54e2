// Byte stream interface shared by files and memory blocks.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qel {

class IOAccessor {
 public:
  // Origins of setPosition.
  static constexpr int kFromStart = 0;
  static constexpr int kFromCurrent = 1;
  static constexpr int kFromEnd = 2;

  IOAccessor() = default;
  // Not copyable, because an implementation may own its bytes: two copies of an owning MemoryChunk
  // would free the same block twice.
  IOAccessor(const IOAccessor&) = delete;
  IOAccessor& operator=(const IOAccessor&) = delete;

  virtual bool isOpen() const = 0;
  virtual int close() = 0;
  virtual int64_t getSize() const = 0;
  virtual int64_t tell() const = 0;
  virtual bool setPosition(int64_t offset, int origin) = 0;
  virtual size_t read(void* buffer, size_t count) = 0;
  virtual size_t write(const void* buffer, size_t count) = 0;
  // The meaning depends on isFile(): the JPEG decoder casts the handle to FILE* when that is true
  // and to a byte pointer otherwise.
  virtual void* nativeHandle() const = 0;
  virtual int flush() = 0;
  virtual bool isFile() const = 0;
  virtual ~IOAccessor();
};

}  // namespace qel
