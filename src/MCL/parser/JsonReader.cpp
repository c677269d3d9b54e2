/*
 * Reads typed values out of RapidJSON objects, checking the type before each access to a value.
 * The named readers find a member through findJsonMember, then either demand a matching type or
 * hand over to jsonToBool and jsonToInt, which also convert numbers and strings. A default covers
 * an absent member in both groups, but a wrong type only in the strict one.
 */
#include "MCL/parser/JsonReader.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>


namespace qel {

// Scans in document order, so the first of duplicate names wins. Comparing lengths as well as
// bytes keeps a name with an embedded NUL from matching its prefix.
const JsonValue* findJsonMember(const JsonValue& object, const char* name) {
  if (!object.IsObject() || name == nullptr) return nullptr;
  const size_t length = std::strlen(name);
  for (auto it = object.MemberBegin(); it != object.MemberEnd(); ++it) {
    const JsonValue& key = it->name;
    if (key.GetStringLength() == length && std::memcmp(key.GetString(), name, length) == 0) {
      return &it->value;
    }
  }
  return nullptr;
}

std::string getJsonString(const JsonValue& object, const char* name, const std::string& def) {
  const JsonValue* v = findJsonMember(object, name);
  if (v == nullptr || !v->IsString()) return def;
  return std::string(v->GetString(), v->GetStringLength());
}

bool getJsonBool(const JsonValue& object, const char* name, bool def) {
  const JsonValue* v = findJsonMember(object, name);
  return v == nullptr ? def : jsonToBool(*v);
}

// Unlike getJsonInt32, this turns "12" into 12 and gives 0, not def, for a member that cannot be
// converted.
int32_t getJsonInt(const JsonValue& object, const char* name, int32_t def) {
  const JsonValue* v = findJsonMember(object, name);
  return v == nullptr ? def : jsonToInt(*v);
}

int32_t getJsonInt32(const JsonValue& object, const char* name, int32_t def) {
  const JsonValue* v = findJsonMember(object, name);
  return (v != nullptr && v->IsInt()) ? v->GetInt() : def;
}

uint32_t getJsonUint(const JsonValue& object, const char* name, uint32_t def) {
  const JsonValue* v = findJsonMember(object, name);
  return (v != nullptr && v->IsUint()) ? v->GetUint() : def;
}

double getJsonDouble(const JsonValue& object, const char* name, double def) {
  const JsonValue* v = findJsonMember(object, name);
  return (v != nullptr && v->IsNumber()) ? v->GetDouble() : def;
}

bool jsonToBool(const JsonValue& value) {
  if (value.IsBool()) return value.GetBool();
  // Exactly 1 counts as true, so 2 and -1 are false.
  if (value.IsNumber()) return value.GetDouble() == 1.0;
  if (value.IsString()) {
    const char* s = value.GetString();
    const size_t n = value.GetStringLength();
    if (n == 1 && s[0] == '1') return true;
    if (n == 4) {
      static const char kTrue[] = "true";
      for (size_t i = 0; i < 4; ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kTrue[i]) return false;
      }
      return true;
    }
  }
  return false;
}

int32_t jsonToInt(const JsonValue& value) {
  if (value.IsInt()) return value.GetInt();
  if (value.IsNumber()) {
    const double d = value.GetDouble();
    // Casting a double outside the int32_t range is undefined, hence the test; within it the
    // fraction is dropped, so 3.9 gives 3.
    if (d >= -2147483648.0 && d <= 2147483647.0) return static_cast<int32_t>(d);
    return 0;
  }
  if (value.IsString()) {
    const char* s = value.GetString();
    const size_t n = value.GetStringLength();
    // An embedded NUL would stop strtol early; such a string is never a number.
    if (n == 0 || std::strlen(s) != n) return 0;
    char* end = nullptr;
    errno = 0;
    const long long parsed = std::strtoll(s, &end, 10);
    // Trailing text, as in "12px", makes the whole string count as 0.
    if (end != s + n) return 0;
    // Keeps the low 32 bits, so "4294967297" gives 1.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned long long>(parsed)));
  }
  return 0;
}

std::unordered_map<std::string, std::string> jsonToStringMap(const JsonValue& value) {
  std::unordered_map<std::string, std::string> out;
  out.max_load_factor(1.0f);
  if (!value.IsObject()) return out;
  for (auto it = value.MemberBegin(); it != value.MemberEnd(); ++it) {
    if (!it->value.IsString()) continue;
    // Assignment lets the last duplicate win, the opposite of findJsonMember.
    out[std::string(it->name.GetString(), it->name.GetStringLength())] =
        std::string(it->value.GetString(), it->value.GetStringLength());
  }
  return out;
}

size_t skipByteOrderMark(const char* bytes, size_t length) {
  size_t pos = 0;
  const auto* b = reinterpret_cast<const unsigned char*>(bytes);
  if (pos < length && b[pos] == 0xEF) ++pos;
  if (pos < length && b[pos] == 0xBB) ++pos;
  if (pos < length && b[pos] == 0xBF) ++pos;
  return pos;
}

}  // namespace qel
