// What a layer of the custom source kind is; other layers have none.
#pragma once

#include <cstdint>

namespace qel {

enum CustomLayerKind : int32_t {
  kCustomLayerNone = 0,
  kCustomLayerPlain = 1,
  // A custom layer whose property "evLayer" is true.
  kCustomLayerEv = 2,
};

}  // namespace qel
