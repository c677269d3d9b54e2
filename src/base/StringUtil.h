// Byte-string helpers shared by the engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qel {

// Appends the pieces to out; what it already holds stays.
void splitString(const std::string& text, const std::string& delimiters, std::vector<std::string>& out);
void splitWString(const std::wstring& text, const std::wstring& delimiters, std::vector<std::wstring>& out);
std::string trimString(const std::string& text);
bool startsWith(const std::string& text, const std::string& prefix);
int compareNoCase(const char* a, const char* b);
// Returns out, which needs room for 66 bytes in radix 2: sign, 64 digits and terminator.
char* integerToText(int64_t value, char* out, int radix);
// One byte less is enough here, as no sign is written.
char* unsignedToText(uint64_t value, char* out, int radix);

}  // namespace qel

uint32_t hashString(const char* bytes, size_t length);
