// Shared by the libFuzzer targets: a quiet log and the input as text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/Log.h"

#define QEL_FUZZ_QUIET_LOG()                          \
  extern "C" int LLVMFuzzerInitialize(int*, char***) { \
    qel::logSetEnabled(false);                         \
    return 0;                                          \
  }

namespace qel::fuzz {

inline std::string text(const uint8_t* data, size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

// A zero-terminated writable copy, for the readers that parse in place.
inline std::vector<char> zeroTerminated(const uint8_t* data, size_t size) {
  std::vector<char> out(data, data + size);
  out.push_back('\0');
  return out;
}

// Stops the run with a crash the fuzzer reports when a property fails.
inline void require(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace qel::fuzz
