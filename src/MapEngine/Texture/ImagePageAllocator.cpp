/*
 * Packs rectangles into horizontal shelves stacked from the top of the page, each filled from left
 * to right. allocate() prefers an exact fit, then a larger freed cell, then a taller shelf, and
 * opens a new shelf last. Released cells stay on their shelf and wait in freeSlots_ for reuse.
 * Slots are handed out as pointers into the shelves, so the containers must not relocate their
 * elements.
 */
#include "MapEngine/Texture/ImagePageAllocator.h"

#include <algorithm>
#include <limits>

namespace qel {

ImagePageAllocator::ImagePageAllocator(int32_t width, int32_t height)
    : width_(width > 0 ? width : 64), height_(height > 0 ? height : 64) {}

ImageSlot* ImagePageAllocator::allocate(int32_t id, int32_t w, int32_t h) {
  if (w <= 0 || h <= 0) return nullptr;
  if (id == -1) {
    id = ++lastId_;
  } else {
    auto known = slotsById_.find(id);
    // A known id shares its existing slot and gains a reference; the requested size is ignored.
    if (known != slotsById_.end() && known->second) {
      addRef(known->second);
      return known->second;
    }
    // Keeps later automatic ids above those given by callers.
    lastId_ = std::max(lastId_, id);
  }

  int64_t bestWaste = std::numeric_limits<int32_t>::max();
  ImageSlot* freeCandidate = nullptr;
  for (ImageSlot* cell : freeSlots_) {
    if (cell->cellWidth == w && cell->cellHeight == h) return reuseFreeSlot(cell, id, w, h);
    if (cell->cellHeight >= h && cell->cellWidth >= w) {
      // Waste is the unused area: a 32x22 request in a 40x30 cell wastes 1200 - 704 = 496.
      const int64_t waste = int64_t{cell->cellWidth} * cell->cellHeight - int64_t{w} * h;
      if (waste < bestWaste) {
        bestWaste = waste;
        freeCandidate = cell;
      }
    }
  }

  ImageShelf* shelfCandidate = nullptr;
  int64_t usedHeight = 0;
  for (ImageShelf& shelf : shelves_) {
    usedHeight += shelf.height;
    if (shelf.freeWidth < w) continue;
    if (shelf.height == h) return placeOnShelf(shelf, id, w, h);
    if (shelf.height > h) {
      const int64_t waste = int64_t{shelf.height - h} * w;
      if (waste < bestWaste) {
        bestWaste = waste;
        shelfCandidate = &shelf;
      }
    }
  }

  // A freed cell that fits comes before a taller shelf even if the shelf would waste less.
  if (freeCandidate) return reuseFreeSlot(freeCandidate, id, w, h);
  if (shelfCandidate) return placeOnShelf(*shelfCandidate, id, w, h);

  if (height_ - usedHeight >= h && width_ >= w) {
    ImageShelf shelf;
    shelf.used = 0;
    // The new shelf starts below the others: after shelves 22 and 34 high, y is 56.
    shelf.y = static_cast<int32_t>(usedHeight);
    shelf.width = width_;
    shelf.height = h;
    shelf.freeWidth = width_;
    shelves_.push_back(std::move(shelf));
    return placeOnShelf(shelves_.back(), id, w, h);
  }
  return nullptr;
}

ImageSlot* ImagePageAllocator::placeOnShelf(ImageShelf& shelf, int32_t id, int32_t w, int32_t h) {
  if (shelf.freeWidth < w || shelf.height < h) return nullptr;
  ImageSlot cell;
  cell.id = id;
  cell.width = w;
  cell.height = h;
  cell.cellWidth = w;
  // The cell claims the shelf's full height, so a taller image can reuse it later.
  cell.cellHeight = shelf.height;
  cell.x = shelf.used;
  cell.y = shelf.y;
  cell.refCount = 0;
  shelf.cells.push_back(cell);
  shelf.used += w;
  shelf.freeWidth -= w;
  ImageSlot* placed = &shelf.cells.back();
  slotsById_[id] = placed;
  addRef(placed);
  return placed;
}

ImageSlot* ImagePageAllocator::reuseFreeSlot(ImageSlot* cell, int32_t id, int32_t w, int32_t h) {
  // The cell must be in freeSlots_, as erasing the end iterator is undefined. Its cellWidth and
  // cellHeight are kept, so a smaller image does not shrink it.
  freeSlots_.erase(std::find(freeSlots_.begin(), freeSlots_.end(), cell));
  cell->id = id;
  cell->width = w;
  cell->height = h;
  cell->refCount = 0;
  slotsById_[id] = cell;
  addRef(cell);
  return cell;
}

void ImagePageAllocator::release(ImageSlot* cell) {
  // Ignoring slots without references keeps a repeated release from listing a cell twice.
  if (!cell || cell->refCount <= 0) return;
  if (--cell->refCount == 0) {
    slotsById_.erase(cell->id);
    freeSlots_.push_back(cell);
  }
}

void ImagePageAllocator::resize(int32_t width, int32_t height) {
  const int32_t grown = width - width_;
  width_ = width;
  height_ = height;
  for (ImageShelf& shelf : shelves_) {
    shelf.width = width;
    // Growing from 256 to 512 turns 56 free pixels into 312. Height needs no such step, because
    // allocate() works out the remainder itself.
    shelf.freeWidth += grown;
  }
}

// Every slot pointer handed out earlier becomes invalid.
void ImagePageAllocator::clear() {
  slotsById_.clear();
  freeSlots_.clear();
  shelves_.clear();
}

}  // namespace qel
