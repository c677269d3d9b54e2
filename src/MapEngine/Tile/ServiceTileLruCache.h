// Process-wide cache of the last 12 parsed tiles of vector map layers, so a
// tile that leaves and re-enters the view is built again without streaming.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include "MapEngine/Tile/TileID.h"

namespace qel {

class TileData;

// The layer's version is part of the key, so a configuration that changes a
// layer's data never reuses tiles of the old one.
struct ServiceTileKey {
  std::string identifier;
  std::string layerVersion;
  uint32_t layerId = 0;
  TileID tile;

  bool operator==(const ServiceTileKey& o) const {
    return layerId == o.layerId && tile == o.tile && identifier == o.identifier && layerVersion == o.layerVersion;
  }
};

struct ServiceTileKeyHash {
  size_t operator()(const ServiceTileKey& k) const noexcept;
};

class ServiceTileLruCache {
 public:
  static constexpr size_t kCapacity = 12;

  ServiceTileLruCache();
  std::shared_ptr<TileData> get(const ServiceTileKey& key);
  void put(const ServiceTileKey& key, std::shared_ptr<TileData> value);
  void clear();
  size_t size() const;

 private:
  using Entry = std::pair<ServiceTileKey, std::shared_ptr<TileData>>;

  mutable std::mutex mutex_;
  std::list<Entry> entries_;  // most recently used first
  std::unordered_map<ServiceTileKey, std::list<Entry>::iterator, ServiceTileKeyHash> index_;
};

ServiceTileLruCache& getServiceTileLruCache();

}  // namespace qel
