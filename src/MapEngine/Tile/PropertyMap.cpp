/*
 * Keeps a feature's entries behind one pointer and size, which refer either to a buffer held
 * elsewhere or to storage the map owns. Lookups use that pair in both cases. A non-empty copy, or
 * the first insertion into a view, goes through own(), which duplicates the entries and repoints
 * the pair. Key text comes from the decoders' static keys where known, otherwise from a string the
 * map allocates.
 */
#include "MapEngine/Tile/PropertyMap.h"

#include <stdexcept>

#include "MapEngine/Tile/TilePropertyDecoder.h"

namespace qel {

struct PropertyMap::Owned {
  std::vector<PropertyEntry> entries;
  // Key texts that are not among the decoders' keys (those are static).
  std::vector<std::unique_ptr<std::string>> keys;
};

PropertyMap::PropertyMap(std::initializer_list<std::pair<std::string_view, PropertyValue>> entries) {
  for (const auto& e : entries) try_emplace(e.first, e.second);
}

PropertyMap::PropertyMap(const PropertyMap& other) { *this = other; }

PropertyMap::PropertyMap(PropertyMap&& other) noexcept { *this = std::move(other); }

PropertyMap& PropertyMap::operator=(const PropertyMap& other) {
  if (this == &other) return *this;
  // A copy owns its entries, also when it copies a view: it may outlive the tile.
  std::unique_ptr<Owned> keep = std::move(owned_);
  // The previous entries stay alive in keep until the return, because other may be a view of them
  // and own() still has to read them.
  data_ = other.data_;
  size_ = other.size_;
  if (size_ != 0)
    own();
  else
    data_ = nullptr;
  return *this;
}

PropertyMap& PropertyMap::operator=(PropertyMap&& other) noexcept {
  if (this == &other) return *this;
  // Moving the pointer leaves the entry vector where it is on the heap, so the data_ taken over
  // next stays valid.
  owned_ = std::move(other.owned_);
  data_ = other.data_;
  size_ = other.size_;
  other.data_ = nullptr;
  other.size_ = 0;
  return *this;
}

PropertyMap::PropertyMap() = default;
PropertyMap::~PropertyMap() = default;

PropertyMap PropertyMap::view(const PropertyEntry* entries, size_t count) {
  PropertyMap m;
  m.data_ = entries;
  m.size_ = count;
  return m;
}

const PropertyValue& PropertyMap::at(std::string_view key) const {
  auto it = find(key);
  if (it == end()) throw std::out_of_range("PropertyMap::at");
  return it->second;
}

void PropertyMap::own() {
  auto owned = std::make_unique<Owned>();
  owned->entries.reserve(size_);
  // Reads through the old data_; the pair is switched only once the copy is complete.
  for (const PropertyEntry& e : *this) {
    std::string_view key = propertyKeyText(e.first);
    if (key.empty() && !e.first.empty()) {
      // Each string is allocated separately so that growth of keys cannot move the characters a
      // view points at.
      owned->keys.push_back(std::make_unique<std::string>(e.first));
      key = *owned->keys.back();
    }
    owned->entries.push_back(PropertyEntry{key, e.second});
  }
  owned_ = std::move(owned);
  data_ = owned_->entries.data();
  size_ = owned_->entries.size();
}

bool PropertyMap::try_emplace(std::string_view key, PropertyValue value) {
  if (find(key) != end()) return false;
  if (!owned_) own();
  std::string_view stable = propertyKeyText(key);
  if (stable.empty() && !key.empty()) {
    owned_->keys.push_back(std::make_unique<std::string>(key));
    stable = *owned_->keys.back();
  }
  owned_->entries.push_back(PropertyEntry{stable, std::move(value)});
  // push_back may have moved the entries, so the pair is refreshed after each insertion.
  data_ = owned_->entries.data();
  size_ = owned_->entries.size();
  return true;
}

PropertyValue& PropertyMap::operator[](std::string_view key) {
  if (!owned_) own();
  if (find(key) == end()) try_emplace(key, PropertyValue());
  // find() yields const entries, so the writable one is looked up in the owned vector.
  for (PropertyEntry& e : owned_->entries)
    if (e.first == key) return e.second;
  return owned_->entries.back().second;  // not reached: the key was just added
}

}  // namespace qel
