/*
 * Owns the image pages, filed by code, and one text book, so the raw pointers it returns last only
 * until the page is removed or clear runs. A surface or image file becomes a page of its own, a
 * raw image bundle fills a page named after its package, and marker images are packed into
 * numbered pages. assignImage and findImageSlot load a missing package page on first use, and
 * releaseImage drops a page when the page's own release call returns true.
 */
#include "MapEngine/Texture/TextureBook.h"

#include <GLES2/gl2.h>

#include <cstdio>

#include "MCL/parser/ConfigurationData.h"
#include "MCL/parser/RawImageBundleResourcePackage.h"
#include "MCL/parser/ResourceConfiguration.h"
#include "MapEngine/MapViewEngine/MapEngineContext.h"
#include "MapEngine/Resource/RendererObserverDelegate.h"
#include "MapEngine/Texture/ImageClient.h"
#include "MapEngine/Texture/ImagePage.h"
#include "MapEngine/Texture/RawImageBundleCache.h"
#include "MapEngine/Texture/RgbaConversion.h"
#include "MapEngine/Texture/TextBook.h"
#include "MapEngine/Util/QELUtil.h"
#include "base/Log.h"
#include "base/Surface.h"

namespace qel {
namespace {

constexpr const char* kTag = "TextureBook";

}  // namespace

TextureBook::TextureBook(MapEngineContext* engineContext) : engineContext_(engineContext) {
  if (engineContext_) rendererRef_ = engineContext_->getRendererObserver();
}

TextureBook::~TextureBook() {
  clear();
  rendererRef_.reset();
}

// The text book goes and the count rises on every call, but the listener hears of it only if there
// were image pages. The destructor comes through here too, so the listener must still be callable
// then.
void TextureBook::clear() {
  ++clearCount_;
  textBook_.reset();
  if (pages_.empty()) return;
  pages_.clear();
  if (clearedListener_) clearedListener_();
}

TextBook* TextureBook::getTextBook() {
  if (!textBook_) textBook_ = std::make_unique<TextBook>(rendererRef_, 1024, 2048);
  return textBook_.get();
}

void TextureBook::updateTextBook() {
  // Does nothing until getTextBook has been called, so updating alone never creates a text book.
  if (textBook_) textBook_->placeRenderedTexts();
}

ImagePage* TextureBook::findImagePage(const std::string& pageCode) const {
  auto it = pages_.find(pageCode);
  return it == pages_.end() ? nullptr : it->second.get();
}

void TextureBook::bindImagePage(const std::string& pageCode) {
  // An unknown code leaves the current texture binding as it was.
  if (ImagePage* page = findImagePage(pageCode)) page->bind();
}

ImagePage* TextureBook::addImagePage(const std::string& pageCode, const std::shared_ptr<Surface>& surface) {
  auto it = pages_.find(pageCode);
  // The first page under a code wins: a later surface for the same code is ignored, even a null
  // one.
  if (it != pages_.end()) return it->second.get();
  if (!surface) return nullptr;
  if (!toRGBASurface(surface)) {
    logError(kTag, "addImagePage - unsupported image (format %d, %dx%d): %s", surface->format, surface->width,
             surface->height, pageCode.c_str());
    return nullptr;
  }
  auto page = std::make_unique<ImagePage>(surface);
  ImagePage* raw = page.get();
  pages_[pageCode] = std::move(page);
  return raw;
}

ImagePage* TextureBook::addImagePageFromResourceCode(const std::string& packageCode, const std::string& imageCode) {
  // Pages from files are filed under the image code alone, so a code already present returns its
  // page whatever package is asked for.
  auto it = pages_.find(imageCode);
  if (it != pages_.end()) return it->second.get();
  std::string path;
  if (engineContext_) {
    if (std::shared_ptr<ConfigurationData> configuration = engineContext_->getConfiguration()) {
      path = configuration->findResourcePackage(packageCode, imageCode);
    }
  }
  std::shared_ptr<Surface> surface = path.empty() ? nullptr : loadSurfaceFromFile(path.c_str());
  std::shared_ptr<Surface> rgba = toRGBASurface(surface);
  if (!rgba) {
    logError(kTag, "addImagePageFromResourceCode - no surface");
    return nullptr;
  }
  auto page = std::make_unique<ImagePage>(rgba);
  ImagePage* raw = page.get();
  pages_[imageCode] = std::move(page);
  return raw;
}

ImagePage* TextureBook::getOrCreateImagePage(const std::string& pageCode) {
  // The lookup inserts an empty entry for a new code, and the reference lets the next line fill it
  // in place.
  std::unique_ptr<ImagePage>& slot = pages_[pageCode];
  if (!slot) slot = std::make_unique<ImagePage>();
  return slot.get();
}

ImagePage* TextureBook::loadImagePageFromResource(const std::string& packageCode) {
  if (!engineContext_) return nullptr;
  std::shared_ptr<ConfigurationData> configuration = engineContext_->getConfiguration();
  if (!configuration) return nullptr;
  std::shared_ptr<ResourceConfiguration> resources = configuration->getResourceConfiguration();
  if (!resources) return nullptr;
  std::shared_ptr<ResourcePackage> package = resources->findPackage(packageCode);
  if (!package) return nullptr;
  if (package->getBundleType() != kPackageRawImageBundle) {
    logError(kTag, "%d type resource is not supported!", package->getBundleType());
    return nullptr;
  }
  auto bundle = std::dynamic_pointer_cast<RawImageBundleResourcePackage>(package);
  if (!bundle) {
    logError(kTag, "%d type resource is not supported!", package->getBundleType());
    return nullptr;
  }

  RawImageBundleCache cache;
  // Failures up to here leave pages_ untouched. An empty page entered too early would be found by
  // later lookups, which would then not try the load again.
  if (!cache.Initialize(std::move(bundle))) return nullptr;
  cache.LoadAllImages();

  ImagePage* page = nullptr;
  auto it = pages_.find(packageCode);
  if (it != pages_.end()) {
    page = it->second.get();
    if (!page) return nullptr;
  } else {
    auto created = std::make_unique<ImagePage>();
    page = created.get();
    pages_[packageCode] = std::move(created);
  }
  // Adds to a page that already exists instead of replacing it, so pointers to that page stay
  // valid.
  page->addImages(cache.images());
  return page;
}

void TextureBook::removeImagePage(const std::string& pageCode) { pages_.erase(pageCode); }

std::string TextureBook::markerPageCode() const {
  char code[80];
  std::snprintf(code, sizeof code, "%s_%d", kMarkerPagePrefix, markerPageNumber_);
  return code;
}

ImagePage* TextureBook::markerPage(const std::string& pageCode) {
  std::unique_ptr<ImagePage>& slot = pages_[pageCode];
  if (!slot) slot = std::make_unique<ImagePage>();
  return slot.get();
}

std::pair<ImageSlot*, ImageRect> TextureBook::addImageForMarker(const std::string& name, uint16_t width,
                                                                uint16_t height, uint16_t bitsPerPixel,
                                                                uint32_t stride, const uint8_t* pixels,
                                                                std::string& pageCode) {
  int format = 0;
  if (bitsPerPixel == 32) {
    format = GL_RGBA;
  } else if (bitsPerPixel == 24) {
    format = GL_RGB;
  } else {
    logError(kTag, "Not support image format");
    return {nullptr, ImageRect{}};
  }
  const uint32_t rowBytes = static_cast<uint32_t>(width) * (bitsPerPixel / 8);
  // The stride may exceed the row but not fall short of it: 10 pixels at 24 bits need 30 bytes, so
  // 32 is accepted and 28 refused. On refusal pageCode is left unchanged.
  if (!pixels || width == 0 || height == 0 || stride < rowBytes) {
    logError(kTag, "bad marker image: %s (%ux%u, stride %u)", name.c_str(), width, height, stride);
    return {nullptr, ImageRect{}};
  }
  // The surface only borrows the pixels: the page copies them during this call.
  auto surface = std::make_shared<Surface>(format, width, height, static_cast<int>(stride),
                                           const_cast<uint8_t*>(pixels), Surface::ReleaseCallback());

  pageCode = markerPageCode();
  std::pair<ImageSlot*, ImageRect> placed = markerPage(pageCode)->addImage(name, surface);
  // An empty slot is taken to mean that the current page has no room, so the number moves on, say
  // from 3 to 4, and the image is tried once more. Later markers start at the new page. The caller
  // needs the final pageCode to release the image.
  if (placed.first) return placed;

  ++markerPageNumber_;
  pageCode = markerPageCode();
  placed = markerPage(pageCode)->addImage(name, surface);
  QEL_ASSERT(placed.first != nullptr);
  return placed;
}

void TextureBook::assignImage(ImageClient* icon) {
  if (!icon) return;
  const std::string code = icon->requestedPageCode();
  if (code.empty()) {
    // An empty code means no image is wanted, so the client's regions are cleared.
    icon->setTextureRegions(nullptr, ImageRect{}, false, false);
    return;
  }
  ImagePage* page = findImagePage(code);
  if (!page) page = loadImagePageFromResource(code);
  if (!page) {
    QEL_ASSERT(page != nullptr);
    // The client keeps the regions it had, unlike in the case of an empty code.
    return;
  }
  std::pair<ImageSlot*, ImageRect> found = page->findImage(icon->requestedImageName());
  icon->setTextureRegions(found.first, found.second, false, false);
}

std::pair<ImageSlot*, ImageRect> TextureBook::findImageSlot(const std::string& packageCode,
                                                            const std::string& imageName) {
  ImagePage* page = findImagePage(packageCode);
  if (!page) page = loadImagePageFromResource(packageCode);
  // A missing page is an ordinary answer here and raises no assertion, unlike in assignImage.
  if (!page) return {nullptr, ImageRect{}};
  return page->findImage(imageName);
}

void TextureBook::releaseImage(const std::string& pageCode, const std::string& imageName) {
  ImagePage* page = findImagePage(pageCode);
  // Removing the page destroys it, so pointers to it or its slots must not be used afterwards.
  if (page && page->releaseImage(imageName)) removeImagePage(pageCode);
}

}  // namespace qel
