// One RGBA texture into which rendered label texts are packed: rows stacked
// from the top, one allocator per row height, uploads batched per frame with
// a margin of two transparent pixels. GL thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "MapEngine/Texture/TextAtlasAllocator.h"
#include "MapEngine/Texture/TextRow.h"
#include "MapEngine/Texture/TextSlot.h"

namespace qel {

class Surface;

class TextPage {
 public:
  TextPage(uint32_t width, uint32_t height);
  ~TextPage();
  TextPage(const TextPage&) = delete;
  TextPage& operator=(const TextPage&) = delete;

  // A piece of (w + 4) x (h + 4) for the surface, queued for upload; null
  // when the page has no room for it.
  TextSlot* reserve(const std::shared_ptr<Surface>& surface);
  void flushUploads();
  // Gives back the empty rows at the bottom.
  void trim();
  void bind();
  // Drops a pending upload of a piece that was given back.
  void cancelUpload(TextSlot* slot);

  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  int32_t usedHeight() const { return usedHeight_; }
  uint32_t textureName() const { return textureName_; }
  size_t rowCount() const { return rows_.size(); }
  size_t allocatorCount() const { return allocators_.size(); }
  size_t pendingUploadCount() const { return pendingUploads_.size(); }

 private:
  uint32_t width_;
  uint32_t height_;
  int32_t usedHeight_ = 0;
  std::vector<std::unique_ptr<TextRow>> rows_;
  std::map<int32_t, std::unique_ptr<TextAtlasAllocator>> allocators_;
  uint32_t textureName_ = 0;
  std::vector<uint8_t> zeroBuffer_;
  std::vector<std::pair<std::shared_ptr<Surface>, TextSlot*>> pendingUploads_;
};

}  // namespace qel
