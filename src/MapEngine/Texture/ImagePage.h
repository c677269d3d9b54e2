// One RGBA texture atlas page: the GL texture, its pixels in memory, a shelf
// allocator of cells and the images placed on it by name. GL thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include "MapEngine/Texture/ImagePageAllocator.h"
#include "MapEngine/Texture/ImageRect.h"
#include "MapEngine/Texture/ImageSlot.h"
#include "base/TextureParameters.h"

namespace qel {

class Surface;

class ImagePage {
 public:
  struct Entry {
    ImageSlot* slot = nullptr;
    ImageRect rect;
  };

  // Growable page of the first atlas page size.
  ImagePage();
  // Shows one given image; never grows. A surface that is not RGBA is
  // converted; one that cannot be converted leaves a blank page of its size.
  explicit ImagePage(std::shared_ptr<Surface> surface);
  ImagePage(uint16_t width, uint16_t height, bool powerOfTwo, const TextureParameters& parameters);
  virtual ~ImagePage();
  ImagePage(const ImagePage&) = delete;
  ImagePage& operator=(const ImagePage&) = delete;

  void createTexture(const TextureParameters& parameters);
  // A null slot means the image did not fit or could not be made RGBA.
  std::pair<ImageSlot*, ImageRect> addImage(const std::string& name, const std::shared_ptr<Surface>& image);
  void addImages(const std::map<std::string, std::shared_ptr<Surface>>& images);
  std::pair<ImageSlot*, ImageRect> findImage(const std::string& name) const;
  // True when the page holds no image any more.
  bool releaseImage(const std::string& name);
  // Binds the texture, uploading the pixels first when they changed.
  void bind();
  bool resize(float width, float height);
  bool growToNextSize();

  uint16_t width() const { return width_; }
  uint16_t height() const { return height_; }
  uint32_t textureName() const { return textureName_; }
  uint16_t imageCount() const { return imageCount_; }
  bool isDirty() const { return dirty_ != 0; }
  bool isGrowable() const { return growable_ != 0; }
  int32_t sizeIndex() const { return sizeIndex_; }
  const Surface& surface() const { return *surface_; }
  const ImagePageAllocator& allocator() const { return allocator_; }

 private:
  void upload();

  uint32_t textureName_ = 0;
  std::unordered_map<std::string, Entry> images_;
  uint16_t width_ = 0;
  uint16_t height_ = 0;
  uint16_t imageCount_ = 0;
  ImagePageAllocator allocator_;
  uint8_t dirty_ = 1;
  uint8_t growable_ = 0;
  int32_t sizeIndex_ = -1;
  std::shared_ptr<Surface> surface_;
};

}  // namespace qel
