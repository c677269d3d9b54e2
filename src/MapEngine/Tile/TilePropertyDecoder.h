// Decoding of feature property values into typed PropertyValue alternatives.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "MapEngine/Tile/PropertyValue.h"

namespace qel {

// Decodes the value text of one key and stores it unless the key is present.
using PropertyFn = void (*)(std::string_view key, std::string_view value, PropertyMap& map);

// The decoder of the key; keys outside the table get one that stores nothing.
PropertyFn getPropertyFn(std::string_view key);

// The first value stored for a key wins.
void getPropertyValue(std::string_view key, std::string_view value, PropertyMap& map);

// One entry of the key-to-decoder table: the key's text (static storage) and
// the reading of a value text into the key's alternative (false: nothing stored).
struct PropertyDecoder {
  std::string_view key;
  bool (*decode)(std::string_view value, PropertyValue& out);
};

// The table entry of a key; null for keys whose values are not stored.
const PropertyDecoder* findPropertyDecoder(std::string_view key);

// The static text of a key of the table (empty for other keys).
inline std::string_view propertyKeyText(std::string_view key) {
  const PropertyDecoder* d = findPropertyDecoder(key);
  return d ? d->key : std::string_view();
}

}  // namespace qel
