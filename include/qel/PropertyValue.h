// The value of one feature property, as a tap reports it and the tiles hold it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

namespace qel {

// Microseconds since 1970-01-01 UTC on the system clock.
using PropertyTime = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>;

// Alternatives in this order: 0 int32, 1 uint32, 2 double, 3 bool, 4 string,
// 5 time point; 6 (std::monostate) is a property that holds no value.
using PropertyValue = std::variant<int32_t, uint32_t, double, bool, std::string, PropertyTime, std::monostate>;

enum PropertyValueKind : size_t {
  kPropertyInt32 = 0,
  kPropertyUInt32 = 1,
  kPropertyDouble = 2,
  kPropertyBool = 3,
  kPropertyString = 4,
  kPropertyTime = 5,
  kPropertyNone = 6,
};

inline bool hasPropertyValue(const PropertyValue& v) {
  return v.index() != kPropertyNone && !v.valueless_by_exception();
}

}  // namespace qel
