// HTTP dates (RFC 1123) and the system clock in whole seconds.
#pragma once

#include <cstdint>
#include <string>

namespace qel::http {

// "Sun, 06 Nov 1994 08:49:37 GMT"; empty when the time cannot be converted.
std::string formatHttpDate(int64_t secondsSince1970);
// Any date form libcurl reads; 0 when unreadable.
int64_t parseHttpDate(const std::string& text);
int64_t nowSeconds();

}  // namespace qel::http
