// Sets the process-wide transfer time limit for one test and restores the
// default afterwards.
#pragma once

#include "base/httpclient/CurlSetup.h"

namespace qel::test {

class ScopedTransferTimeLimit {
 public:
  explicit ScopedTransferTimeLimit(long ms) { setTransferTimeLimit(ms); }
  ~ScopedTransferTimeLimit() { setTransferTimeLimit(0); }
  ScopedTransferTimeLimit(const ScopedTransferTimeLimit&) = delete;
  ScopedTransferTimeLimit& operator=(const ScopedTransferTimeLimit&) = delete;
};

}  // namespace qel::test
