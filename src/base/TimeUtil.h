// Local time stamps, the steady-clock helpers that measure from library load,
// and the one reader of the date texts found in tiles and style conditions.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "qel/PropertyValue.h"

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

// "YYYY-MM-DD", optionally followed by "Thh:mm:ss" and a UTC offset ("Z",
// "+hh", "+hhmm", "+hh:mm" or with "-"). With an offset the text names that
// instant; without one it is local wall-clock time (time of day kept, midnight
// for a bare date), daylight saving as the C library resolves it for the
// current TZ. Text after the last part read is ignored. Nothing for a text
// that does not start with a valid date.
std::optional<PropertyTime> parseDateText(std::string_view text);

}  // namespace qel
