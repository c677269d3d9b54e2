// HTTP dates (RFC 1123) and the system clock in whole seconds.
#pragma once

#include <cstdint>
#include <string>

namespace qel::http {

// "Sun, 06 Nov 1994 08:49:37 GMT"; empty when the time cannot be converted or
// its year is not one of 0 to 9999.
std::string formatHttpDate(int64_t secondsSince1970);
// Any date form libcurl reads; 0 when unreadable.
int64_t parseHttpDate(const std::string& text);
int64_t nowSeconds();
// a + b, held at the int64 range instead of overflowing: lifetimes and dates
// come from servers and stored entries.
int64_t addSeconds(int64_t a, int64_t b);

}  // namespace qel::http
