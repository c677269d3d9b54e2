// The per-view registry of image atlas pages by page code (image bundles,
// pattern images, marker images) and owner of the view's text book. GL
// thread only; no lock of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "MapEngine/Texture/ImageRect.h"
#include "MapEngine/Texture/ImageSlot.h"

namespace qel {

class ImageClient;
class ImagePage;
class MapEngineContext;
class RendererObserverDelegate;
class Surface;
class TextBook;

class TextureBook {
 public:
  static constexpr const char* kMarkerPagePrefix = "MARKER_RES";

  explicit TextureBook(MapEngineContext* engineContext);
  virtual ~TextureBook();
  TextureBook(const TextureBook&) = delete;
  TextureBook& operator=(const TextureBook&) = delete;

  // Drops the text book and every page; the listener is told when pages were
  // dropped (the marker image cache then has its images added again).
  void clear();
  // How many times clear() ran: pages and texts found before a change of it may be gone.
  uint32_t clearCount() const { return clearCount_; }
  void setClearedListener(std::function<void()> listener) { clearedListener_ = std::move(listener); }
  void markReload() { markerPageNumber_ = 1; }
  TextBook* getTextBook();
  // Places the texts rendered since the last frame; once per frame.
  void updateTextBook();

  ImagePage* findImagePage(const std::string& pageCode) const;
  void bindImagePage(const std::string& pageCode);
  // A single-image page of the surface under the code (the existing page
  // when there is one); null for a null surface or one that is not an image.
  ImagePage* addImagePage(const std::string& pageCode, const std::shared_ptr<Surface>& surface);
  ImagePage* addImagePageFromResourceCode(const std::string& packageCode, const std::string& imageCode);
  ImagePage* getOrCreateImagePage(const std::string& pageCode);
  // A growable page of every image of a raw image bundle package.
  ImagePage* loadImagePageFromResource(const std::string& packageCode);
  void removeImagePage(const std::string& pageCode);

  // The caller's pixels are read only during the call. 24-bit images are
  // converted to RGBA; other depths are refused (null cell).
  std::pair<ImageSlot*, ImageRect> addImageForMarker(const std::string& name, uint16_t width, uint16_t height,
                                                     uint16_t bitsPerPixel, uint32_t stride, const uint8_t* pixels,
                                                     std::string& pageCode);
  void assignImage(ImageClient* icon);
  std::pair<ImageSlot*, ImageRect> findImageSlot(const std::string& packageCode, const std::string& imageName);
  void releaseImage(const std::string& pageCode, const std::string& imageName);

  uint16_t markerPageNumber() const { return markerPageNumber_; }
  size_t pageCount() const { return pages_.size(); }
  bool hasTextBook() const { return textBook_ != nullptr; }

 private:
  std::string markerPageCode() const;
  ImagePage* markerPage(const std::string& pageCode);

  std::unique_ptr<TextBook> textBook_;
  std::map<std::string, std::unique_ptr<ImagePage>> pages_;
  uint16_t markerPageNumber_ = 0;
  uint32_t clearCount_ = 0;
  MapEngineContext* engineContext_;
  std::weak_ptr<RendererObserverDelegate> rendererRef_;
  std::function<void()> clearedListener_;
};

}  // namespace qel
