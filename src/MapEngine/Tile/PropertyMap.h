// The properties of one feature: a short flat list of (key, value) entries,
// looked up by key. Parsed tiles keep the entries of all features of a stack in
// one buffer, and each feature's map is a view of its slice; maps built by other
// code own their entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qel/PropertyValue.h"

namespace qel {

struct PropertyEntry {
  std::string_view first;  // the key; points at storage that outlives the entry
  PropertyValue second;
};

class PropertyMap {
 public:
  using value_type = PropertyEntry;
  using const_iterator = const PropertyEntry*;
  using iterator = const PropertyEntry*;

  PropertyMap();
  PropertyMap(std::initializer_list<std::pair<std::string_view, PropertyValue>> entries);
  PropertyMap(const PropertyMap& other);
  PropertyMap(PropertyMap&& other) noexcept;
  PropertyMap& operator=(const PropertyMap& other);
  PropertyMap& operator=(PropertyMap&& other) noexcept;
  ~PropertyMap();

  // A map that shows entries owned elsewhere (their keys must be stable too).
  // Copies of it own their entries; moves keep showing the same ones.
  static PropertyMap view(const PropertyEntry* entries, size_t count);

  const_iterator begin() const { return data_; }
  const_iterator end() const { return data_ + size_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // Features hold a handful of properties: a scan beats hashing.
  const_iterator find(std::string_view key) const {
    for (const PropertyEntry* e = data_, *stop = data_ + size_; e != stop; ++e)
      if (e->first == key) return e;
    return end();
  }
  size_t count(std::string_view key) const { return find(key) != end() ? 1 : 0; }
  // Throws std::out_of_range when the key is absent.
  const PropertyValue& at(std::string_view key) const;

  // Stores the value unless the key is present (the first value stays); the
  // map keeps its own copy of the key text. True when stored.
  bool try_emplace(std::string_view key, PropertyValue value);
  bool emplace(std::string_view key, PropertyValue value) { return try_emplace(key, std::move(value)); }
  // The value of the key, added (as int32 0) when absent. The reference lasts
  // until the next entry is added.
  PropertyValue& operator[](std::string_view key);

 private:
  struct Owned;
  void own();  // turns a view into a map with its own entries

  const PropertyEntry* data_ = nullptr;
  size_t size_ = 0;
  std::unique_ptr<Owned> owned_;
};

}  // namespace qel
