// Decoding of feature property values into typed PropertyValue alternatives.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "MapEngine/Tile/PropertyValue.h"

namespace qel {

// Decodes the value text of one key and stores it unless the key is present.
using PropertyFn = void (*)(const std::string& key, const std::string& value, PropertyMap& map);

// The decoder of the key; keys outside the table get one that stores nothing.
PropertyFn getPropertyFn(const std::string& key);

// The first value stored for a key wins.
void getPropertyValue(const std::string& key, const std::string& value, PropertyMap& map);

// ISO 8601 date and time with a UTC offset ("2024-03-01T10:00:00+09:00",
// "...Z"), taken as that instant; or a bare date "2024-03-01" (any trailing
// text ignored), taken as local midnight. Nothing for other text.
std::optional<PropertyTime> parsePropertyDate(const std::string& text);

}  // namespace qel
