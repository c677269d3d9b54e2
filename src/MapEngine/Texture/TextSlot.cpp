/*
 * Takes vertical position and height from the owning row, so a slot must not outlive its row.
 */
#include "MapEngine/Texture/TextSlot.h"

#include "MapEngine/Texture/TextAtlasAllocator.h"
#include "MapEngine/Texture/TextRow.h"

namespace qel {

int32_t TextSlot::y() const { return row_->y; }

int32_t TextSlot::height() const { return row_->allocator->rowHeight(); }

void TextSlot::release() { row_->allocator->release(this); }

}  // namespace qel
