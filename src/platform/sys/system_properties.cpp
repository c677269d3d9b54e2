/*
 * Looks a property up in a mutex-guarded map first and then in the environment; the setters change
 * only the map, so an entry there, even an empty one, hides the environment's value until it is
 * cleared.
 */
#include "sys/system_properties.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace {

// Neither is destroyed by the exit handlers: workers may still read properties.
std::mutex& tableMutex() {
  static std::mutex& m = *new std::mutex();
  return m;
}
std::map<std::string, std::string>& table() {
  static auto& t = *new std::map<std::string, std::string>();
  return t;
}

int copyOut(const std::string& v, char* out) {
  // A 100-byte value is cut to 91 bytes plus the terminator, and 91 is returned.
  size_t n = v.size() < PROP_VALUE_MAX - 1 ? v.size() : PROP_VALUE_MAX - 1;
  std::memcpy(out, v.data(), n);
  out[n] = '\0';
  return static_cast<int>(n);
}

}  // namespace

namespace qel::platform {

void setSystemProperty(const char* name, const char* value) {
  if (!name) return;
  std::lock_guard<std::mutex> lock(tableMutex());
  table()[name] = value ? value : "";
}

void clearSystemProperty(const char* name) {
  if (!name) return;
  std::lock_guard<std::mutex> lock(tableMutex());
  table().erase(name);
}

void clearSystemProperties() {
  std::lock_guard<std::mutex> lock(tableMutex());
  table().clear();
}

}  // namespace qel::platform

extern "C" int __system_property_get(const char* name, char* value) {
  if (!value) return 0;
  value[0] = '\0';
  if (!name) return 0;
  {
    // The copy is made under the lock because it reads the map's own string; the lock is released
    // before getenv.
    std::lock_guard<std::mutex> lock(tableMutex());
    auto it = table().find(name);
    if (it != table().end()) return copyOut(it->second, value);
  }
  std::string env = "QEL_SYSPROP_";
  for (const char* p = name; *p; ++p) env += (*p == '.' ? '_' : *p);
  if (const char* v = std::getenv(env.c_str())) return copyOut(v, value);
  return 0;
}
