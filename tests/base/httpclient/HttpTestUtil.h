// Helpers shared by the HTTP client tests.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "base/httpclient/HttpClient.h"
#include "support/TestClock.h"

namespace qel::test {

// Holds the creator's reference of a counted request.
template <class T>
class Ref {
 public:
  template <class... Args>
  explicit Ref(Args&&... args) : mObject(new T(std::forward<Args>(args)...)) {}
  ~Ref() { mObject->release(); }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  T* get() const { return mObject; }
  T* operator->() const { return mObject; }

 private:
  T* mObject;
};

// Drives the client until nothing is outstanding or the real-time limit
// passes. With a test clock, idle passes move it on so retry delays elapse at once.
inline int32_t drive(HttpClient& client, int limitMs = 20000, TestClock* clock = nullptr,
                     const std::function<bool()>& until = nullptr) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  int32_t outstanding = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!client.perform(&outstanding)) return -1;
    if (until && until()) return outstanding;
    if (outstanding == 0) return 0;
    if (clock) clock->advance(HttpClient::kRetryDelayMs);
  }
  return outstanding;
}

}  // namespace qel::test
