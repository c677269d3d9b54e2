// One parsed 3D landmark model: geometry, baked vertex shade, footprint
// square and the chosen ETC2 texture variant. Immutable once parsed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/math/Vector3.h"
#include "qel/Color.h"
#include "qel/Vector2.h"

namespace qel {

class ModelData {
 public:
  // Parses a model blob for texture variant textureIndex; null when the blob
  // is malformed (any field reaching past its end) or has no such variant.
  static std::shared_ptr<ModelData> parse(const std::string& id, const uint8_t* bytes, size_t size,
                                          int32_t textureIndex);

  std::string id;
  std::vector<Vector3<float>> positions;
  std::vector<Vector2<float>> texCoords;
  std::vector<Color<unsigned char>> colours;
  float bounds[4] = {0, 0, 0, 0};  // minX, minY, maxX, maxY: the footprint square
  std::vector<uint16_t> indices;
  uint32_t textureFormat = 0;
  uint32_t textureWidth = 0;
  uint32_t textureHeight = 0;
  std::vector<uint8_t> textureData;
};

}  // namespace qel
