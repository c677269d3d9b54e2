// An icon that asks the texture book for its image: the page and image it
// names (its own codes, else its style's) and where the answer goes.
#pragma once

#include <string>

#include "MapEngine/Texture/ImageRect.h"

namespace qel {

struct ImageSlot;

class ImageClient {
 public:
  virtual ~ImageClient() = default;
  virtual std::string requestedPageCode() const = 0;
  virtual std::string requestedImageName() const = 0;
  // No slot means the image does not exist.
  virtual void setTextureRegions(ImageSlot* slot, const ImageRect& rect, bool premultiplied, bool explicitSize) = 0;
};

}  // namespace qel
