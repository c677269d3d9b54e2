// What a tap reports: display text, object type (-1 none, 1 marker) and properties.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "qel/PropertyValue.h"

namespace qel {

struct HitRecord {
  std::string text;
  int32_t objectType = -1;
  std::map<std::string, PropertyValue> properties;
};

}  // namespace qel
