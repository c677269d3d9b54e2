// Sets TZ for the lifetime of the object and restores the previous value, so a
// test can read local times in a zone of its choice.
#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace qel::test {

class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) previous_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (previous_)
      setenv("TZ", previous_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<std::string> previous_;
};

// The zones date tests run under, with the UTC offsets (seconds east) that
// they have on 2024-01-15 and 2024-07-01. A missing zone file would make the C
// library fall back to UTC silently, so tests check these offsets first.
struct TestZone {
  const char* name;
  long winterOffset;
  long summerOffset;
};
inline constexpr TestZone kTestZones[] = {
    {"UTC", 0, 0},
    {"Asia/Seoul", 9 * 3600, 9 * 3600},
    {"Europe/Berlin", 1 * 3600, 2 * 3600},
    {"America/New_York", -5 * 3600, -4 * 3600},
};

// The offset east of UTC that the current TZ gives at the instant.
inline long localOffsetAt(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm.tm_gmtoff;
}

}  // namespace qel::test
