/*
 * Forwards text and style to the cache item, so both need a non-null item, while the completion
 * runs on whichever thread calls complete.
 */
#include "MapEngine/Texture/TextObject.h"

#include "MapEngine/Texture/TextCacheItem.h"

namespace qel {

TextObject::TextObject(std::shared_ptr<TextCacheItem> item, bool measureOnly)
    : measureOnly_(measureOnly ? 1 : 0), item_(std::move(item)) {}

TextObject::~TextObject() = default;

const std::string& TextObject::text() const { return item_->text(); }

const TextStyle& TextObject::style() const { return item_->style(); }

void TextObject::complete() {
  if (completion_) completion_();
}

}  // namespace qel
