// Layer type numbers, from a layer's "type" string (a "3dLayer" property
// makes a 3D model layer).
#pragma once

#include <cstdint>

namespace qel {

enum LayerType : int32_t {
  kLayerTypeOther = 0,
  kLayerTypeLandscape = 1,
  kLayerTypeLabel = 2,
  kLayerTypeNetwork = 3,
  kLayerTypeTrafficLine = 4,
  kLayerTypeModel = 5,
  kLayerTypeSam = 6,
};

}  // namespace qel
