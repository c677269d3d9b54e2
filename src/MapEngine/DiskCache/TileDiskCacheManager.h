// Owns one tile cache database per disk-cached layer and keeps their total size in bounds.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "MapEngine/DiskCache/TileDiskCache.h"

namespace qel {

class ConfigurationData;
class LayerInfo;

class TileDiskCacheManager {
 public:
  static bool create();
  // Null (with an assertion line) before create().
  static TileDiskCacheManager* GetInstance();
  static void destroy();

  void openLayerDatabases(const std::shared_ptr<ConfigurationData>& configuration);
  void reinitialize(const std::shared_ptr<ConfigurationData>& configuration);
  void release();

  TileDiskCache* findDatabase(uint32_t layerId) const;
  void setSizeLimit(uint64_t bytes) { sizeLimit_.store(bytes); }
  uint64_t getSizeLimit() const { return sizeLimit_.load(); }
  uint64_t getTotalSize() const;
  bool isOverLimit() const;
  // Evicts the oldest rows until the size target is met or the budget is spent.
  void enforceSizeLimit(int64_t budgetMs, bool* workRemains);
  bool clearAll();
  void checkpointAll();
  // Writes every database's noted access times (one transaction each).
  void flushAccessTimesAll();
  bool isInitialised() const { return initialised_; }
  const std::string& cacheDirectory() const { return cacheDirectory_; }

  // "TileDBLayer_<id>_<identifier>_<name>.db" with both texts made safe.
  static std::string databaseFileName(const LayerInfo& layer, const std::string& identifier);
  // The size the cache is trimmed to, given the limit (0: none), the cache size
  // and the free bytes on its disk (negative: unknown).
  static uint64_t trimTarget(uint64_t limit, uint64_t size, int64_t freeBytes);

  TileDiskCacheManager() = default;
  ~TileDiskCacheManager();
  TileDiskCacheManager(const TileDiskCacheManager&) = delete;
  TileDiskCacheManager& operator=(const TileDiskCacheManager&) = delete;

 private:
  uint64_t sumSizes() const;

  bool initialised_ = false;
  std::atomic<uint64_t> sizeLimit_{0};
  std::shared_ptr<ConfigurationData> configuration_;
  std::map<uint32_t, std::unique_ptr<TileDiskCache>> databases_;
  std::string cacheDirectory_;
  bool freeSpaceFailureLogged_ = false;
};

}  // namespace qel
