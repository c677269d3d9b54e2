/*
 * Keeps a texture page as pixels in memory plus a GL texture, and places named images on it
 * through the allocator. addImage() reserves a cell, copies the pixels and marks the page dirty;
 * bind() uploads the page later, so several additions can share one upload. If a growable page is
 * full, addImage() steps through atlasPageSizes until the image fits or the sizes run out. The
 * image entries point at slots owned by the allocator.
 */
#include "MapEngine/Texture/ImagePage.h"

#include <GLES2/gl2.h>

#include <cstring>

#include "MapEngine/Texture/RgbaConversion.h"
#include "base/Globals.h"
#include "base/Log.h"
#include "base/Surface.h"

namespace qel {
namespace {

constexpr float kMaxPageSide = 4096.0f;

std::shared_ptr<Surface> blankSurface(int width, int height) {
  auto surface = std::make_shared<Surface>(GL_RGBA, width, height);
  if (surface->pixels) std::memset(surface->pixels, 0, static_cast<size_t>(surface->pitch) * surface->height);
  return surface;
}

// The smallest result is 2, and 100 gives 128. Values above 32768 would need 65536, which does not
// fit the return type, so they yield 32768.
uint16_t nextPowerOfTwo(uint16_t value) {
  uint32_t v = 2;
  while (v < value) v <<= 1;
  return static_cast<uint16_t>(v > 0xFFFF ? 0x8000 : v);
}

TextureParameters singleImageParameters() {
  TextureParameters p;
  setDefaultTextureParameters(p);
  p.wrapT = GL_REPEAT;
  return p;
}

}  // namespace

// width_ and height_ are declared before allocator_ and surface_, so they are already set when
// those two are built from them; reordering the members would break this.
ImagePage::ImagePage()
    : width_(static_cast<uint16_t>(atlasPageSizes[0].width)),
      height_(static_cast<uint16_t>(atlasPageSizes[0].height)),
      allocator_(width_, height_),
      growable_(1),
      sizeIndex_(0),
      surface_(blankSurface(width_, height_)) {
  TextureParameters parameters;
  setDefaultTextureParameters(parameters);
  createTexture(parameters);
}

ImagePage::ImagePage(std::shared_ptr<Surface> surface)
    : width_(surface ? static_cast<uint16_t>(surface->width) : 0),
      height_(surface ? static_cast<uint16_t>(surface->height) : 0),
      allocator_(width_ >= 1 ? width_ : 64, height_ >= 1 ? height_ : 64) {
  // A null result means the pixels could not be converted. The blank surface put in its place has
  // sides of at least 1, so createTexture() still has something to upload.
  surface_ = toRGBASurface(surface);
  if (!surface_) {
    if (surface && !surface->empty()) logError("ImagePage", "unsupported surface format %d", surface->format);
    surface_ = blankSurface(width_ > 0 ? width_ : 1, height_ > 0 ? height_ : 1);
  }
  createTexture(singleImageParameters());
}

ImagePage::ImagePage(uint16_t width, uint16_t height, bool powerOfTwo, const TextureParameters& parameters)
    : width_(powerOfTwo ? nextPowerOfTwo(width) : width),
      height_(powerOfTwo ? nextPowerOfTwo(height) : height),
      allocator_(width_ > 0 ? width_ : 64, height_ > 0 ? height_ : 64),
      surface_(blankSurface(width_ > 0 ? width_ : 1, height_ > 0 ? height_ : 1)) {
  createTexture(parameters);
}

ImagePage::~ImagePage() {
  // The entries hold pointers into the allocator's slots, so they go first. Deleting the texture
  // needs the GL context to be current.
  images_.clear();
  allocator_.clear();
  if (textureName_ != 0) {
    GLuint name = textureName_;
    glDeleteTextures(1, &name);
    textureName_ = 0;
  }
  surface_.reset();
}

// Acts on whichever texture is bound, so callers bind textureName_ beforehand. Respecifying the
// whole image lets the texture follow the surface's size after growth.
void ImagePage::upload() {
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, surface_->width, surface_->height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
               surface_->pixels);
}

void ImagePage::createTexture(const TextureParameters& parameters) {
  width_ = static_cast<uint16_t>(surface_->width);
  height_ = static_cast<uint16_t>(surface_->height);
  if (textureName_ == 0) {
    GLuint name = 0;
    glGenTextures(1, &name);
    textureName_ = name;
  }
  // Parameters are applied only while the page is dirty, as it is during construction. A call on a
  // page already uploaded leaves its filters and wrapping as they were.
  if (dirty_) {
    glBindTexture(GL_TEXTURE_2D, textureName_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, parameters.minFilter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, parameters.magFilter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, parameters.wrapS);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, parameters.wrapT);
    upload();
    dirty_ = 0;
  }
}

std::pair<ImageSlot*, ImageRect> ImagePage::addImage(const std::string& name, const std::shared_ptr<Surface>& image) {
  std::shared_ptr<Surface> rgba = toRGBASurface(image);
  if (!rgba) return {nullptr, ImageRect{}};
  // Two extra pixels per axis leave a one-pixel border on every side, which keeps linear filtering
  // from picking up a neighbouring image. A 30x20 image takes a 32x22 cell; in a cell at (0,0) its
  // rectangle starts at (1,1) and is still 30x20.
  const int32_t w = rgba->width + 2;
  const int32_t h = rgba->height + 2;

  images_.erase(name);

  ImageSlot* cell = allocator_.allocate(-1, w, h);
  // The index moves on at each round even if resize() refuses the size, so the loop always ends. A
  // page that cannot grow gives up at once.
  while (!cell) {
    const int32_t last = static_cast<int32_t>(atlasPageSizes.size()) - 1;
    if (!growable_ || sizeIndex_ >= last) return {nullptr, ImageRect{}};
    ++sizeIndex_;
    resize(atlasPageSizes[sizeIndex_].width, atlasPageSizes[sizeIndex_].height);
    cell = allocator_.allocate(-1, w, h);
  }

  ImageRect rect;
  rect.width = static_cast<uint16_t>(w - 2);
  rect.height = static_cast<uint16_t>(h - 2);
  rect.x = static_cast<uint16_t>(cell->x + 1);
  rect.y = static_cast<uint16_t>(cell->y + 1);
  images_[name] = Entry{cell, rect};
  ++imageCount_;

  // The allocator can be larger than the surface, since it falls back to 64 where a side is 0.
  // Pixels are copied only if the whole cell lies on the surface; the sums are 64-bit to rule out
  // overflow.
  if (int64_t{cell->x} + w <= surface_->width && int64_t{cell->y} + h <= surface_->height) {
    surface_->blitWithBorder(cell->x, cell->y, 1, *rgba);
  }
  dirty_ = 1;
  return {cell, rect};
}

void ImagePage::addImages(const std::map<std::string, std::shared_ptr<Surface>>& images) {
  glBindTexture(GL_TEXTURE_2D, textureName_);
  images_.clear();
  // Results are dropped here, so an image that does not fit is simply absent from findImage().
  for (const auto& [name, image] : images) addImage(name, image);
}

// Looking an image up takes no reference on its slot.
std::pair<ImageSlot*, ImageRect> ImagePage::findImage(const std::string& name) const {
  if (name.empty()) return {nullptr, ImageRect{}};
  auto it = images_.find(name);
  if (it == images_.end()) return {nullptr, ImageRect{}};
  return {it->second.slot, it->second.rect};
}

// True only for the call that brings the count to 0: with two images, the first release returns
// false and the second true. An unknown name, or a page whose count is already 0, returns false.
bool ImagePage::releaseImage(const std::string& name) {
  auto it = images_.find(name);
  if (it == images_.end() || imageCount_ == 0) return false;
  ImageSlot* cell = it->second.slot;
  if (cell && cell->refCount > 0) allocator_.release(cell);
  --imageCount_;
  return imageCount_ == 0;
}

void ImagePage::bind() {
  glBindTexture(GL_TEXTURE_2D, textureName_);
  if (dirty_) {
    upload();
    dirty_ = 0;
  }
}

bool ImagePage::resize(float width, float height) {
  // Refused before anything changes, so allocator, surface and texture keep matching sizes.
  if (width > kMaxPageSide || height > kMaxPageSide) return false;
  const int w = static_cast<int>(width);
  const int h = static_cast<int>(height);
  allocator_.resize(w, h);
  surface_->grow(w, h);
  width_ = static_cast<uint16_t>(surface_->width);
  height_ = static_cast<uint16_t>(surface_->height);
  if (textureName_ == 0) {
    GLuint name = 0;
    glGenTextures(1, &name);
    textureName_ = name;
  }
  glBindTexture(GL_TEXTURE_2D, textureName_);
  upload();
  return true;
}

bool ImagePage::growToNextSize() {
  const int32_t last = static_cast<int32_t>(atlasPageSizes.size()) - 1;
  // Pages built with a fixed size keep sizeIndex_ at -1 and are turned away here.
  if (sizeIndex_ < 0 || sizeIndex_ >= last) return false;
  ++sizeIndex_;
  return resize(atlasPageSizes[sizeIndex_].width, atlasPageSizes[sizeIndex_].height);
}

}  // namespace qel
