// Decoding of feature property values into typed PropertyValue alternatives.
#pragma once

#include <cstdint>
#include <string>

#include "MapEngine/Tile/PropertyValue.h"

namespace qel {

// Decodes the value text of one key and stores it unless the key is present.
using PropertyFn = void (*)(const std::string& key, const std::string& value, PropertyMap& map);

// The decoder of the key; keys outside the table get one that stores nothing.
PropertyFn getPropertyFn(const std::string& key);

// The first value stored for a key wins.
void getPropertyValue(const std::string& key, const std::string& value, PropertyMap& map);

}  // namespace qel
