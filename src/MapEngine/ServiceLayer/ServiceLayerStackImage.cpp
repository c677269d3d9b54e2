/*
 * Turns a tile's surface into a texture on the first upload; the uploaded flag then blocks repeats
 * and tells the destructor to delete it.
 */
#include "MapEngine/ServiceLayer/ServiceLayerStackImage.h"

#include "MapEngine/Util/QELUtil.h"
#include "base/Surface.h"
#include "base/TextureParameters.h"

namespace qel {

ServiceLayerStackImage::~ServiceLayerStackImage() {
  if (uploaded) deleteTexture(texture);
}

void ServiceLayerStackImage::setTint(uint32_t rgba) {
  // 0x80FF4020 gives red 0x20, green 0x40, blue 0xFF and alpha 0x80.
  tint = {static_cast<unsigned char>(rgba & 0xFF), static_cast<unsigned char>((rgba >> 8) & 0xFF),
          static_cast<unsigned char>((rgba >> 16) & 0xFF), static_cast<unsigned char>((rgba >> 24) & 0xFF)};
}

void ServiceLayerStackImage::upload(ViewContext*) {
  if (uploaded) return;
  TextureParameters parameters;
  setDefaultTextureParameters(parameters);
  texture = uploadSurfaceTexture(image, parameters);
  image.reset();
  uploaded = true;
}

}  // namespace qel
