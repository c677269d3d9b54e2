/*
 * Converts between seconds since 1970 and HTTP date text, reads the system clock and adds times
 * without overflow. Failures come back as ordinary values, an empty string from formatting and 0
 * from parsing, so callers have to test for those before using a result.
 */
#include "base/httpclient/HttpDate.h"

#include <curl/curl.h>

#include <cstdint>
#include <cstdio>
#include <ctime>

namespace qel::http {

std::string formatHttpDate(int64_t seconds) {
  // Fixed English names, since strftime's day and month names would follow the process locale.
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  time_t t = static_cast<time_t>(seconds);
  struct tm tm {};
  if (gmtime_r(&t, &tm) == nullptr) return std::string();
  if (tm.tm_wday < 0 || tm.tm_wday > 6 || tm.tm_mon < 0 || tm.tm_mon > 11) return std::string();
  // A date has a four-digit year; times from a damaged store can lie far
  // outside it, where tm_year + 1900 would not even fit an int.
  if (tm.tm_year < -1900 || tm.tm_year > 9999 - 1900) return std::string();
  char buffer[80];
  std::snprintf(buffer, sizeof buffer, "%s, %02d %s %4d %02d:%02d:%02d GMT", kDays[tm.tm_wday], tm.tm_mday,
                kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buffer;
}

int64_t parseHttpDate(const std::string& text) {
  time_t t = curl_getdate(text.c_str(), nullptr);
  return t == -1 ? 0 : static_cast<int64_t>(t);
}

int64_t addSeconds(int64_t a, int64_t b) {
  int64_t sum = 0;
  // Overflow needs two operands of the same sign, so the sign of b picks the end: INT64_MAX - 5
  // plus 10 gives INT64_MAX.
  if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? INT64_MAX : INT64_MIN;
  return sum;
}

int64_t nowSeconds() { return static_cast<int64_t>(std::time(nullptr)); }

}  // namespace qel::http
