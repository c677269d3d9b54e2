// The per-feature property map of the tiles; the value type is public.
#pragma once

#include "MapEngine/Tile/PropertyMap.h"
#include "qel/PropertyValue.h"

using qel::PropertyMap;
using qel::PropertyValue;
