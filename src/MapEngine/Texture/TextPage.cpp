/*
 * Packs text surfaces into one GL texture in two steps: reserve picks a piece and queues the
 * surface, and flushUploads later copies the queued surfaces under a single texture bind. New rows
 * start at usedHeight_, so rows_ runs from top to bottom and trim can lower that mark by popping
 * rows from the end. The queue shares ownership of each surface until the flush but holds only raw
 * pointers to the slots.
 */
#include "MapEngine/Texture/TextPage.h"

#include <GLES2/gl2.h>

#include <algorithm>

#include "MapEngine/Util/QELUtil.h"
#include "base/Surface.h"

namespace qel {

TextPage::TextPage(uint32_t width, uint32_t height) : width_(width), height_(height) {
  GLuint name = 0;
  glGenTextures(1, &name);
  textureName_ = name;
  glBindTexture(GL_TEXTURE_2D, textureName_);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // Null data leaves the texels undefined, and a reused piece still shows its former text, so
  // flushUploads writes zeros over each piece before its image.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(width), static_cast<GLsizei>(height), 0, GL_RGBA,
               GL_UNSIGNED_BYTE, nullptr);
}

TextPage::~TextPage() {
  pendingUploads_.clear();
  rows_.clear();
  allocators_.clear();
  if (textureName_ != 0) {
    GLuint name = textureName_;
    glDeleteTextures(1, &name);
  }
}

TextSlot* TextPage::reserve(const std::shared_ptr<Surface>& surface) {
  if (!surface || surface->width < 1 || surface->height < 1) return nullptr;
  const int32_t rowHeight = surface->height + 4;
  const int32_t pieceWidth = surface->width + 4;

  TextSlot* slot = nullptr;
  auto found = allocators_.find(rowHeight);
  if (found != allocators_.end()) slot = found->second->allocate(pieceWidth);
  if (!slot) {
    // Compared in 64 bits because the page size is unsigned and the rest signed. A surface 20 high
    // needs a row of 24: with 2040 of 2048 used, 2064 does not fit and the caller gets null.
    if (int64_t{height_} < int64_t{usedHeight_} + rowHeight || int64_t{width_} < pieceWidth) return nullptr;
    if (found == allocators_.end()) {
      found = allocators_.emplace(rowHeight, std::make_unique<TextAtlasAllocator>(this, rowHeight)).first;
    }
    TextAtlasAllocator* allocator = found->second.get();
    rows_.push_back(std::make_unique<TextRow>(allocator, usedHeight_, static_cast<int32_t>(width_)));
    allocator->addRow(rows_.back().get());
    usedHeight_ += rowHeight;
    slot = allocator->allocate(pieceWidth);
  }
  if (!slot) return nullptr;
  pendingUploads_.emplace_back(surface, slot);
  return slot;
}

void TextPage::flushUploads() {
  if (pendingUploads_.empty()) return;
  glBindTexture(GL_TEXTURE_2D, textureName_);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  for (const auto& [surface, slot] : pendingUploads_) {
    const size_t clearBytes = static_cast<size_t>(slot->width()) * slot->height() * 4;
    if (zeroBuffer_.size() < clearBytes) zeroBuffer_.resize(clearBytes, 0);
    glTexSubImage2D(GL_TEXTURE_2D, 0, slot->x(), slot->y(), slot->width(), slot->height(), GL_RGBA, GL_UNSIGNED_BYTE,
                    zeroBuffer_.data());
    if (surface->format != GL_RGBA || surface->bytesPerPixel != 4 || !surface->pixels) continue;
    const int w = std::min(surface->width, slot->width() - 4);
    const int h = std::min(surface->height, slot->height() - 4);
    if (surface->pitch == surface->width * 4) {
      glTexSubImage2D(GL_TEXTURE_2D, 0, slot->x() + 2, slot->y() + 2, w, h, GL_RGBA, GL_UNSIGNED_BYTE,
                      surface->pixels);
    } else {
      // OpenGL ES 2 cannot be told a row length, so padded rows are packed first: 10 pixels with a
      // pitch of 64 carry 24 spare bytes.
      std::vector<uint8_t> packed = packSurfaceRows(*surface);
      glTexSubImage2D(GL_TEXTURE_2D, 0, slot->x() + 2, slot->y() + 2, w, h, GL_RGBA, GL_UNSIGNED_BYTE,
                      packed.data());
    }
  }
  pendingUploads_.clear();
}

// Must run for a piece released before the flush, or flushUploads would read a slot that its
// allocator may have deleted.
void TextPage::cancelUpload(TextSlot* slot) {
  pendingUploads_.erase(std::remove_if(pendingUploads_.begin(), pendingUploads_.end(),
                                       [slot](const auto& pending) { return pending.second == slot; }),
                        pendingUploads_.end());
}

void TextPage::trim() {
  while (!rows_.empty()) {
    TextRow* last = rows_.back().get();
    // Only a row made of a single unused block counts as empty. The first other row ends the loop,
    // since usedHeight_ cannot describe a gap above it.
    if (last->blocks.size() != 1 || last->blocks.front()->used()) break;
    TextAtlasAllocator* allocator = last->allocator;
    usedHeight_ -= allocator->rowHeight();
    allocator->removeRow(last);
    if (allocator->rows().empty()) allocators_.erase(allocator->rowHeight());
    rows_.pop_back();
  }
}

void TextPage::bind() { glBindTexture(GL_TEXTURE_2D, textureName_); }

}  // namespace qel
