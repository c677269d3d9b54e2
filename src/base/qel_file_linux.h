// File stream over stdio.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/IOAccessor.h"

namespace qel {

class CQelFile : public IOAccessor {
 public:
  // Open mode bits.
  static constexpr unsigned kRead = 0x001;
  static constexpr unsigned kWrite = 0x002;
  static constexpr unsigned kText = 0x010;  // passed by some readers; no effect
  static constexpr unsigned kCreate = 0x100;
  static constexpr unsigned kAppend = 0x200;

  CQelFile() = default;
  ~CQelFile() override;

  // The stdio mode string for a set of open mode bits.
  static const char* modeString(unsigned mode);

  bool open(const char* path, unsigned mode);

  bool isOpen() const override { return mFile != nullptr; }
  int close() override;
  int64_t getSize() const override { return mSize; }
  int64_t tell() const override;
  bool setPosition(int64_t offset, int origin) override;
  size_t read(void* buffer, size_t count) override;
  size_t write(const void* buffer, size_t count) override;
  void* nativeHandle() const override { return mFile; }
  int flush() override;
  bool isFile() const override { return true; }

 private:
  FILE* mFile = nullptr;
  bool mBorrowed = false;
  int32_t mBaseOffset = 0;
  int32_t mSize = 0;
};

}  // namespace qel
