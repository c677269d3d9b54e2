// Shelf allocator of the cells of one atlas page.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "MapEngine/Texture/ImageShelf.h"
#include "MapEngine/Texture/ImageSlot.h"

namespace qel {

class ImagePageAllocator {
 public:
  ImagePageAllocator(int32_t width, int32_t height);

  // id -1 takes a new id; a known id adds a reference to its cell. Null when
  // nothing fits.
  ImageSlot* allocate(int32_t id, int32_t w, int32_t h);
  // Drops one reference; a cell whose count reaches 0 becomes free for an
  // image of a size that fits it.
  void release(ImageSlot* cell);
  // New size; every shelf widens with it.
  void resize(int32_t width, int32_t height);
  void clear();

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  const std::deque<ImageShelf>& shelves() const { return shelves_; }
  const std::vector<ImageSlot*>& freeSlots() const { return freeSlots_; }

 private:
  ImageSlot* placeOnShelf(ImageShelf& shelf, int32_t id, int32_t w, int32_t h);
  ImageSlot* reuseFreeSlot(ImageSlot* cell, int32_t id, int32_t w, int32_t h);
  static int32_t addRef(ImageSlot* cell) { return ++cell->refCount; }

  int32_t width_;
  int32_t height_;
  int32_t lastId_ = 0;
  std::deque<ImageShelf> shelves_;
  std::map<int32_t, ImageSlot*> slotsById_;
  std::vector<ImageSlot*> freeSlots_;
};

}  // namespace qel
