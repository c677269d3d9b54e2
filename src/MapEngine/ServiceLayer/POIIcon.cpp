#include "MapEngine/ServiceLayer/POIIcon.h"

#include "MapEngine/Texture/ImageSlot.h"

namespace qel {

POIIcon::POIIcon(const STYLE_INFO* style, float densityScale) : style(style), densityScale_(densityScale) {}

POIIcon::~POIIcon() = default;

void POIIcon::setTextureRegions(ImageSlot* cell, ImageRect rect, bool /*flipX*/, bool /*flipY*/) {
  if (!cell) {
    hasImage_ = false;
    return;
  }
  hasTexture_ = true;
  halfWidth_ = width > 0.0f ? width * 0.5f : rect.width * 0.5f * densityScale_;
  halfHeight_ = height > 0.0f ? height * 0.5f : rect.height * 0.5f * densityScale_;
  const float x = rect.x, y = rect.y, w = rect.width, h = rect.height;
  textureRegion_ = {TexturePoint{x, y}, TexturePoint{x, y + h}, TexturePoint{x + w, y}, TexturePoint{x + w, y + h}};
  hasImage_ = true;
}

}  // namespace qel
