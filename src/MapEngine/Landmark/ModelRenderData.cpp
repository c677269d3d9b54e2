/*
 * Copies a parsed model's vertex arrays and uploads its compressed texture. Both create and the
 * destructor make GL calls, so they need the current context that owns the texture.
 */
#include "MapEngine/Landmark/ModelRenderData.h"

#include <algorithm>

#include "MapEngine/Landmark/ModelData.h"
#include "base/Log.h"

namespace qel {

std::shared_ptr<ModelRenderData> ModelRenderData::create(const ModelData& model) {
  auto data = std::make_shared<ModelRenderData>();
  data->positions = model.positions;
  data->texCoords = model.texCoords;
  data->colours = model.colours;
  std::copy(model.bounds, model.bounds + 4, data->bounds);
  data->indices = model.indices;
  // Tested before glGenTextures, so a refused model leaves no texture name behind.
  if (model.textureFormat != kEtc2Rgb && model.textureFormat != kEtc2Rgba) {
    logError("ModelRenderData", "Not supported texture format: %d", static_cast<int>(model.textureFormat));
    return nullptr;
  }
  glGenTextures(1, &data->texture);
  glBindTexture(GL_TEXTURE_2D, data->texture);
  glCompressedTexImage2D(GL_TEXTURE_2D, 0, model.textureFormat, static_cast<GLsizei>(model.textureWidth),
                         static_cast<GLsizei>(model.textureHeight), 0, static_cast<GLsizei>(model.textureData.size()),
                         model.textureData.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // Only level 0 is uploaded, and GL's default minifying filter wants mipmaps; without this line
  // the texture would be incomplete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  return data;
}

ModelRenderData::~ModelRenderData() {
  if (texture != 0) glDeleteTextures(1, &texture);
}

}  // namespace qel
