/*
 * Hands out horizontal pieces of text rows. Each row owns its pieces in order from left to right,
 * while a multimap keyed by width indexes the free ones of all rows. allocate cuts from the left
 * end of a free piece and release joins a piece with its free neighbours, so two free pieces never
 * lie side by side. Each piece keeps its position in the row, and a free one its position in the
 * index, so neither needs a search.
 */
#include "MapEngine/Texture/TextAtlasAllocator.h"

#include <algorithm>
#include <iterator>
#include <memory>

#include "MapEngine/Texture/TextPage.h"
#include "MapEngine/Texture/TextRow.h"
#include "MapEngine/Texture/TextSlot.h"

namespace qel {

// The key is a copy of the width, so a piece's width may change only while it is out of the index.
void TextAtlasAllocator::enterFree(TextSlot* slot) { slot->freePosition_ = freeBlocks_.emplace(slot->width_, slot); }

void TextAtlasAllocator::removeFree(TextSlot* slot) { freeBlocks_.erase(slot->freePosition_); }

void TextAtlasAllocator::addRow(TextRow* row) {
  row->blocks.push_back(std::make_unique<TextSlot>(row, 0, row->width));
  TextSlot* piece = row->blocks.back().get();
  piece->rowPosition_ = std::prev(row->blocks.end());
  enterFree(piece);
  rows_.push_back(row);
}

void TextAtlasAllocator::removeRow(TextRow* row) {
  // Index entries go before the pieces are destroyed, or the index would keep dangling pointers.
  for (auto& piece : row->blocks) {
    if (!piece->used_) removeFree(piece.get());
  }
  row->blocks.clear();
  rows_.erase(std::remove(rows_.begin(), rows_.end(), row), rows_.end());
}

TextSlot* TextAtlasAllocator::allocate(int32_t width) {
  if (freeBlocks_.empty() || width <= 0) return nullptr;
  // The widest piece; among equal widths the one entered last.
  auto widest = std::prev(freeBlocks_.end());
  TextSlot* piece = widest->second;
  if (piece->width_ < width) return nullptr;
  freeBlocks_.erase(widest);
  piece->used_ = 1;
  // A piece at x 0 of width 256, asked for 100, keeps x 0 with width 100 and leaves a free piece
  // at x 100 of width 156. An exact fit leaves none.
  if (piece->width_ > width) {
    TextRow* row = piece->row_;
    auto next = std::next(piece->rowPosition_);
    auto inserted = row->blocks.insert(next, std::make_unique<TextSlot>(row, piece->x_ + width, piece->width_ - width));
    TextSlot* rest = inserted->get();
    rest->rowPosition_ = inserted;
    enterFree(rest);
    piece->width_ = width;
  }
  return piece;
}

// The piece given back survives and absorbs its free neighbours. A later release next to it may
// destroy it, so the caller must not keep the pointer.
void TextAtlasAllocator::release(TextSlot* piece) {
  if (!piece || !piece->used_) return;
  piece->used_ = 0;
  // A piece given back before its upload must not be written later.
  if (page_) page_->cancelUpload(piece);
  TextRow* row = piece->row_;
  if (piece->rowPosition_ != row->blocks.begin()) {
    auto leftIt = std::prev(piece->rowPosition_);
    TextSlot* left = leftIt->get();
    if (!left->used_) {
      // Only a left neighbour moves the start: x 0 width 40 joined with x 40 width 60 gives x 0
      // width 100.
      piece->x_ = left->x_;
      piece->width_ += left->width_;
      removeFree(left);
      row->blocks.erase(leftIt);
    }
  }
  auto rightIt = std::next(piece->rowPosition_);
  if (rightIt != row->blocks.end()) {
    TextSlot* right = rightIt->get();
    if (!right->used_) {
      piece->width_ += right->width_;
      removeFree(right);
      row->blocks.erase(rightIt);
    }
  }
  enterFree(piece);
}

}  // namespace qel
