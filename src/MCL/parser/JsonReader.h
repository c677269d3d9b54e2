// Lenient and strict member readers over RapidJSON values, shared by every
// configuration document parser.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include <rapidjson/document.h>

namespace qel {

using JsonValue = rapidjson::Value;
using JsonDocument = rapidjson::Document;

// Parse flags of every configuration document: standard JSON only, and an
// iterative parser so that deeply nested input cannot exhaust the stack.
constexpr unsigned kJsonParseFlags = rapidjson::kParseIterativeFlag;

// The first member called `name` (exact, case-sensitive), or null.
const JsonValue* findJsonMember(const JsonValue& object, const char* name);

std::string getJsonString(const JsonValue& object, const char* name, const std::string& def);
bool getJsonBool(const JsonValue& object, const char* name, bool def);
int32_t getJsonInt(const JsonValue& object, const char* name, int32_t def);
int32_t getJsonInt32(const JsonValue& object, const char* name, int32_t def);
uint32_t getJsonUint(const JsonValue& object, const char* name, uint32_t def);
double getJsonDouble(const JsonValue& object, const char* name, double def);

bool jsonToBool(const JsonValue& value);
int32_t jsonToInt(const JsonValue& value);
std::unordered_map<std::string, std::string> jsonToStringMap(const JsonValue& value);

// Offset past a leading UTF-8 byte-order mark (each of its three bytes only when present).
size_t skipByteOrderMark(const char* bytes, size_t length);

}  // namespace qel
