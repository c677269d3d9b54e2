// Label styles of point markers, shared by every marker whose style inputs
// are equal: a style is immutable once handed out and lives while a POI
// object holds it. Used during the hand-over, under the marker manager's mutex.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace qel {

struct STYLE_INFO;

class MarkerStyleCache {
 public:
  // Everything a point marker's style is built from, floats by their bits
  // (already scaled by the density), then the style-icon names.
  struct Key {
    std::array<uint32_t, 10> values{};
    std::string iconCode;
    std::string iconName;
    bool operator==(const Key& o) const {
      return values == o.values && iconCode == o.iconCode && iconName == o.iconName;
    }
    bool operator<(const Key& o) const {
      if (values != o.values) return values < o.values;
      if (iconCode != o.iconCode) return iconCode < o.iconCode;
      return iconName < o.iconName;
    }
  };

  // The style held for `key`, or null.
  std::shared_ptr<const STYLE_INFO> find(const Key& key) const;
  // Holds `style` for `key` while anything else holds it.
  void insert(const Key& key, const std::shared_ptr<const STYLE_INFO>& style);
  size_t size() const { return styles.size(); }

 private:
  std::map<Key, std::weak_ptr<const STYLE_INFO>> styles;
  // Expired entries are dropped when the map has doubled since the last sweep.
  size_t sweepAt = 16;
};

}  // namespace qel
