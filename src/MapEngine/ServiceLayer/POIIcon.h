// The icon of one POI: where its image comes from (own codes or its style's
// "icon" value) and, once assigned, its region on an atlas page.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "MapEngine/Texture/ImageRect.h"

namespace qel {

struct ImageSlot;
struct STYLE_INFO;

class POIIcon {
 public:
  struct TexturePoint {
    float x = 0.0f;
    float y = 0.0f;
  };

  POIIcon(const STYLE_INFO* style, float densityScale);
  virtual ~POIIcon();

  // A null cell records that the icon has no image; otherwise the rectangle's
  // corners in page pixels become its texture region.
  void setTextureRegions(ImageSlot* cell, ImageRect rect, bool flipX, bool flipY);

  bool hasTexture() const { return hasTexture_; }
  bool hasImage() const { return hasImage_; }
  float halfWidth() const { return halfWidth_; }
  float halfHeight() const { return halfHeight_; }
  // (x, y), (x, y + height), (x + width, y), (x + width, y + height)
  const std::array<TexturePoint, 4>& textureRegion() const { return textureRegion_; }

  std::string pageCode;   // may be empty
  std::string imageName;  // may be empty
  const STYLE_INFO* style;
  float width = 0.0f;   // its own size; 0 takes the image's
  float height = 0.0f;

 private:
  float densityScale_;
  bool hasTexture_ = false;
  bool hasImage_ = false;
  float halfWidth_ = 0.0f;
  float halfHeight_ = 0.0f;
  std::array<TexturePoint, 4> textureRegion_{};
};

}  // namespace qel
