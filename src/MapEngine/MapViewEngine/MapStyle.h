// One named, typed map style: its stack styles by (layer id, stack code),
// free-text properties and package-code replacer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "MapEngine/MapViewEngine/LandmarkPackageReplacer.h"
#include "MapEngine/MapViewEngine/StackStyle.h"

namespace qel {

struct StackStyleKey {
  uint32_t layerId;
  uint32_t stackCode;
  bool operator==(const StackStyleKey& o) const { return layerId == o.layerId && stackCode == o.stackCode; }
};

struct StackStyleKeyHash {
  size_t operator()(const StackStyleKey& k) const {
    return static_cast<size_t>(16337ull + 31ull * k.layerId + k.stackCode);
  }
};

struct MapStylePrivate {
  std::string name;
  std::string type;
  std::unordered_map<StackStyleKey, std::unique_ptr<StackStyle>, StackStyleKeyHash> stackStyles;
  std::unordered_map<std::string, std::string> properties;
  LandmarkPackageReplacer replacer;
};

class MapStyle {
 public:
  explicit MapStyle(std::unique_ptr<MapStylePrivate> d) : d_(std::move(d)) {}
  MapStyle(const MapStyle&) = delete;
  MapStyle& operator=(const MapStyle&) = delete;

  const std::string& getName() const { return d_->name; }
  const std::string& getType() const { return d_->type; }
  const StackStyle* findStackStyle(uint32_t layerId, uint32_t stackCode) const;
  // Found flag and a copy of the text (empty when absent).
  bool getProperty(const std::string& key, std::string& value) const;
  const PackageCodeReplacer& getPackageCodeReplacer() const { return d_->replacer; }
  size_t stackStyleCount() const { return d_->stackStyles.size(); }

 private:
  std::unique_ptr<MapStylePrivate> d_;
};

}  // namespace qel
