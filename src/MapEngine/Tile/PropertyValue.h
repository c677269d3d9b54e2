// The per-feature property map of the tiles; the value type is public.
#pragma once

#include <string>
#include <unordered_map>

#include "qel/PropertyValue.h"

namespace qel {

// Insert with emplace/try_emplace: the first value stored for a name stays.
using PropertyMap = std::unordered_map<std::string, PropertyValue>;

}  // namespace qel

using qel::PropertyMap;
using qel::PropertyValue;
