/*
 * Splits, trims, compares, formats and hashes strings one code unit at a time, with no regard for
 * multi-byte characters. Both split functions share one template, and signed formatting writes the
 * sign and leaves the magnitude to the unsigned formatter.
 */
#include "base/StringUtil.h"

#include <algorithm>
#include <cctype>

namespace qel {
namespace {

template <typename S>
void splitAny(const S& text, const S& delimiters, std::vector<S>& out) {
  // Runs of delimiters count as one, so ",a,,b" split at "," appends "a" and "b" and no empty
  // pieces.
  auto start = text.find_first_not_of(delimiters, 0);
  auto end = text.find_first_of(delimiters, start);
  while (start != S::npos || end != S::npos) {
    if (start == S::npos) break;
    out.push_back(text.substr(start, end == S::npos ? S::npos : end - start));
    start = text.find_first_not_of(delimiters, end);
    end = text.find_first_of(delimiters, start);
  }
}

const char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

}  // namespace

void splitString(const std::string& text, const std::string& delimiters, std::vector<std::string>& out) {
  splitAny(text, delimiters, out);
}

void splitWString(const std::wstring& text, const std::wstring& delimiters, std::vector<std::wstring>& out) {
  splitAny(text, delimiters, out);
}

std::string trimString(const std::string& text) {
  // The casts below keep bytes above 127 from reaching isspace as negative values, which is
  // undefined.
  size_t b = 0, e = text.size();
  while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
  return text.substr(b, e - b);
}

bool startsWith(const std::string& text, const std::string& prefix) {
  return prefix.empty() || text.compare(0, prefix.size(), prefix) == 0;
}

int compareNoCase(const char* a, const char* b) {
  const unsigned char* pa = reinterpret_cast<const unsigned char*>(a);
  const unsigned char* pb = reinterpret_cast<const unsigned char*>(b);
  int ca, cb;
  do {
    ca = std::toupper(*pa);
    cb = std::toupper(*pb);
    // Ends at the first difference or at the shared terminator, so a string sorts before its own
    // extensions.
    if (ca != cb || *pa == 0) break;
    ++pa;
    ++pb;
  } while (true);
  return ca - cb;
}

char* unsignedToText(uint64_t value, char* out, int radix) {
  if (radix < 2 || radix > 36) radix = 10;
  char* p = out;
  // Digits come out lowest first and are reversed afterwards: 26 in radix 16 gives "A1", then
  // "1A". Zero still yields "0".
  do {
    *p++ = kDigits[value % static_cast<unsigned>(radix)];
    value /= static_cast<unsigned>(radix);
  } while (value != 0);
  *p = '\0';
  std::reverse(out, p);
  return out;
}

char* integerToText(int64_t value, char* out, int radix) {
  if (value < 0) {
    out[0] = '-';
    // Negate through unsigned so that the most negative value cannot overflow.
    unsignedToText(0u - static_cast<uint64_t>(value), out + 1, radix);
    return out;
  }
  return unsignedToText(static_cast<uint64_t>(value), out, radix);
}

}  // namespace qel

uint32_t hashString(const char* bytes, size_t length) {
  if (length == 0) return 0;
  uint32_t h = static_cast<uint32_t>(length);
  for (size_t i = 0; i < length; ++i) {
    // Rotates left by 5 bits, then mixes in the byte: "a" starts from length 1, becomes 32, and 32
    // ^ 97 gives 65.
    h = ((h << 5) | (h >> 27)) ^ static_cast<unsigned char>(bytes[i]);
  }
  return h;
}
