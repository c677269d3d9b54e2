/*
 * Turns date texts into instants, formats the current local time and measures elapsed and CPU
 * time. parseDateText reads a date, then a time, then an offset from left to right; with an offset
 * it computes the seconds arithmetically, and without one mktime applies the local time zone. The
 * two elapsed-time functions count from the library start unless a replacement clock is set, which
 * both then use.
 */
#include "base/TimeUtil.h"

#include <atomic>
#include <cstdio>
#include <ctime>

#include "base/Globals.h"

namespace qel {
namespace {
// Atomic, since the clock may be replaced while other threads read it.
std::atomic<ElapsedClockSource> g_clockSource{nullptr};

// Reads minDigits..maxDigits decimal digits at pos.
bool readNumber(std::string_view s, size_t& pos, int minDigits, int maxDigits, int& out) {
  int n = 0, v = 0;
  while (n < maxDigits && pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
    v = v * 10 + (s[pos] - '0');
    ++pos;
    ++n;
  }
  // On failure out keeps its value but pos stays past the digits read, so a caller that goes on
  // must restore it.
  if (n < minDigits) return false;
  out = v;
  return true;
}

// The date's numbers may be preceded by white space, as strptime's "%F" allows.
bool readDateNumber(std::string_view s, size_t& pos, int minDigits, int maxDigits, int& out) {
  while (pos < s.size() && (s[pos] == ' ' || (s[pos] >= '\t' && s[pos] <= '\r'))) ++pos;
  return readNumber(s, pos, minDigits, maxDigits, out);
}

bool readChar(std::string_view s, size_t& pos, char c) {
  if (pos >= s.size() || s[pos] != c) return false;
  ++pos;
  return true;
}

// "Z", "+hh", "+hhmm" or "+hh:mm" (or "-"), as seconds east of UTC.
bool readOffset(std::string_view s, size_t pos, int& seconds) {
  if (readChar(s, pos, 'Z')) {
    seconds = 0;
    return true;
  }
  if (pos >= s.size() || (s[pos] != '+' && s[pos] != '-')) return false;
  const int sign = s[pos++] == '-' ? -1 : 1;
  int hours = 0, minutes = 0;
  if (!readNumber(s, pos, 2, 2, hours)) return false;
  size_t afterHours = pos;
  readChar(s, pos, ':');
  // Minutes are optional: "+0530" gives 19800 seconds, while "+05:3" counts its hours alone and
  // gives 18000.
  if (!readNumber(s, pos, 2, 2, minutes)) {
    minutes = 0;
    pos = afterHours;
  }
  if (hours > 23 || minutes > 59) return false;
  seconds = sign * (hours * 3600 + minutes * 60);
  return true;
}

// Days from 1970-01-01 to the proleptic Gregorian date.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  // January and February count towards the previous year, which puts the leap day at the end of a
  // year.
  y -= m <= 2;
  // Rounds down for negative years too, where plain division would round toward zero.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 146097 days make 400 years. 1970-01-01 becomes year 1969, era 4 and doe 135080, so 584388 +
  // 135080 - 719468 gives 0.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

PropertyTime fromSeconds(int64_t seconds) { return PropertyTime(std::chrono::seconds(seconds)); }

}  // namespace

std::optional<PropertyTime> parseDateText(std::string_view text) {
  size_t pos = 0;
  int year = 0, month = 0, day = 0;
  if (!readDateNumber(text, pos, 4, 4, year) || !readChar(text, pos, '-') ||
      !readDateNumber(text, pos, 1, 2, month) || !readChar(text, pos, '-') || !readDateNumber(text, pos, 1, 2, day))
    return std::nullopt;
  if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;

  int hour = 0, minute = 0, second = 0;
  size_t timeStart = pos;
  if (!(readChar(text, pos, 'T') && readNumber(text, pos, 2, 2, hour) && readChar(text, pos, ':') &&
        readNumber(text, pos, 2, 2, minute) && readChar(text, pos, ':') && readNumber(text, pos, 2, 2, second) &&
        hour <= 23 && minute <= 59 && second <= 60)) {
    // Not a full time of day: the date alone counts.
    hour = minute = second = 0;
    pos = timeStart;
  }

  int offsetSeconds = 0;
  // An unchanged pos means no time was read, and an offset directly after the date is then
  // ignored.
  if (pos != timeStart && readOffset(text, pos, offsetSeconds)) {
    // Subtracting the offset gives UTC: 1970-01-02T01:00:00+01:00 is 86400 + 3600 - 3600 = 86400.
    return fromSeconds(daysFromCivil(year, unsigned(month), unsigned(day)) * 86400 + hour * 3600 + minute * 60 +
                       second - offsetSeconds);
  }

  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  // -1 is also the valid second before 1970 UTC: only a success fills in the weekday.
  tm.tm_wday = -1;
  const std::time_t t = std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1) && tm.tm_wday == -1) return std::nullopt;
  return fromSeconds(static_cast<int64_t>(t));
}

void formatLocalTime(char* buffer, size_t size) {
  if (!buffer || size == 0) return;
  auto now = std::chrono::system_clock::now();
  int64_t micros = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
  time_t secs = static_cast<time_t>(micros / 1000000);
  // Takes off the whole seconds and cuts the rest to milliseconds: 1500999 microseconds give
  // second 1 and 500 ms.
  int millis = static_cast<int>((micros - static_cast<int64_t>(secs) * 1000000) / 1000);
  struct tm local {};
  localtime_r(&secs, &local);
  std::snprintf(buffer, size, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec, millis);
}

void setElapsedClockSource(ElapsedClockSource source) { g_clockSource.store(source); }

double getPreciseElapsedMilliseconds() {
  // Loading once means that the pointer tested is the pointer called, even if another thread
  // replaces it in between.
  if (ElapsedClockSource src = g_clockSource.load()) return src();
  auto d = std::chrono::steady_clock::now() - libraryStartTime();
  return static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(d).count()) * 0.001;
}

int64_t getElapsedMilliseconds() {
  if (ElapsedClockSource src = g_clockSource.load()) return static_cast<int64_t>(src());
  auto d = std::chrono::steady_clock::now() - libraryStartTime();
  return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

// Counts CPU time of the calling thread, so time spent asleep or waiting is not included; a failed
// read gives 0.
double getThreadCpuSeconds() {
  struct timespec ts {};
  if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) != 0) return 0.0;
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

}  // namespace qel
