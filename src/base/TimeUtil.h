// Local time stamps and the steady-clock helpers that measure from library load.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace qel {

// "%02d:%02d:%02d.%03d" of the local wall-clock time.
void formatLocalTime(char* buffer, size_t size);

int64_t getElapsedMilliseconds();
double getPreciseElapsedMilliseconds();
double getThreadCpuSeconds();

// Tests replace the engine clock with their own source of elapsed
// milliseconds; null restores the steady clock.
using ElapsedClockSource = double (*)();
void setElapsedClockSource(ElapsedClockSource source);

}  // namespace qel
