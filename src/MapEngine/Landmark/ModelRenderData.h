// The GL-ready copy of one parsed landmark model, with its ETC2 texture
// uploaded. GL thread only; the texture goes with the last reference.
#pragma once

#include <GLES2/gl2.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "base/math/Vector3.h"
#include "qel/Color.h"
#include "qel/Vector2.h"

namespace qel {

class ModelData;

class ModelRenderData {
 public:
  static constexpr uint32_t kEtc2Rgb = 0x9274;
  static constexpr uint32_t kEtc2Rgba = 0x9278;

  // Null (logged) when the model's texture is not one of the two ETC2 formats.
  static std::shared_ptr<ModelRenderData> create(const ModelData& model);

  ModelRenderData() = default;
  ~ModelRenderData();
  ModelRenderData(const ModelRenderData&) = delete;
  ModelRenderData& operator=(const ModelRenderData&) = delete;

  std::vector<Vector3<float>> positions;
  std::vector<Vector2<float>> texCoords;
  std::vector<Color<unsigned char>> colours;
  float bounds[4] = {0, 0, 0, 0};
  std::vector<uint16_t> indices;
  GLuint texture = 0;
  int64_t binTime = 0;
};

}  // namespace qel
