// Replaces the engine's elapsed-time clock while alive, so tests of delays,
// retries and fades advance time instead of sleeping.
#pragma once

#include <cstdint>

namespace qel::test {

class TestClock {
 public:
  explicit TestClock(double startMs = 1000.0);
  ~TestClock();
  TestClock(const TestClock&) = delete;
  TestClock& operator=(const TestClock&) = delete;

  void advance(double ms);
  void set(double ms);
  double now() const;
};

}  // namespace qel::test
