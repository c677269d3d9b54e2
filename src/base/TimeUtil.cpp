#include "base/TimeUtil.h"

#include <atomic>
#include <cstdio>
#include <ctime>

#include "base/Globals.h"

namespace qel {
namespace {
std::atomic<ElapsedClockSource> g_clockSource{nullptr};
}

void formatLocalTime(char* buffer, size_t size) {
  if (!buffer || size == 0) return;
  auto now = std::chrono::system_clock::now();
  int64_t micros = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
  time_t secs = static_cast<time_t>(micros / 1000000);
  int millis = static_cast<int>((micros - static_cast<int64_t>(secs) * 1000000) / 1000);
  struct tm local {};
  localtime_r(&secs, &local);
  std::snprintf(buffer, size, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec, millis);
}

void setElapsedClockSource(ElapsedClockSource source) { g_clockSource.store(source); }

double getPreciseElapsedMilliseconds() {
  if (ElapsedClockSource src = g_clockSource.load()) return src();
  auto d = std::chrono::steady_clock::now() - libraryStartTime();
  return static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(d).count()) * 0.001;
}

int64_t getElapsedMilliseconds() {
  if (ElapsedClockSource src = g_clockSource.load()) return static_cast<int64_t>(src());
  auto d = std::chrono::steady_clock::now() - libraryStartTime();
  return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

double getThreadCpuSeconds() {
  struct timespec ts {};
  if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) != 0) return 0.0;
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

}  // namespace qel
