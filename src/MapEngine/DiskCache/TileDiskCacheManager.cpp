/*
 * Gives each layer flagged for disk caching its own SQLite tile database in one shared directory
 * and keeps their summed size in bounds. create() makes the single manager, openLayerDatabases()
 * fills the map from layer id to cache and sweeps the directory, and callers then reach a cache
 * through findDatabase(). enforceSizeLimit() gets a target from trimTarget(), which weighs the
 * configured limit against free disk space, and evicts in small rounds. release() closes the
 * databases and must come before another configuration can be opened.
 */
#include "MapEngine/DiskCache/TileDiskCacheManager.h"

#include <algorithm>
#include <set>

#include "MCL/parser/ConfigurationData.h"
#include "MCL/parser/LayerConfiguration.h"
#include "MCL/parser/LayerInfo.h"
#include "MCL/util/Environment.h"
#include "MCL/util/SafePath.h"
#include "base/FileSystem.h"
#include "base/FileUtil.h"
#include "base/Log.h"
#include "base/TimeUtil.h"

namespace qel {
namespace {

constexpr const char* kTag = "TileDiskCache";
constexpr uint64_t kMiB = 1048576;
constexpr uint64_t kFreeSpaceReserve = 100 * kMiB;
constexpr uint64_t kMinimumTarget = 10 * kMiB;
constexpr uint64_t kEmptyDatabaseSize = 51200;
constexpr int64_t kEvictBatch = 50;

std::unique_ptr<TileDiskCacheManager>& singleton() {
  // Never destroyed: workers may still reach the manager while the exit handlers run.
  static std::unique_ptr<TileDiskCacheManager>& instance = *new std::unique_ptr<TileDiskCacheManager>();
  return instance;
}

// The layer name's dots, underscores, spaces and separators become "-".
std::string dashed(std::string text) {
  // For example, "a/b.c d" becomes "a-b-c-d".
  for (char& c : text)
    if (c == '.' || c == '_' || c == ' ' || c == '\\' || c == '/') c = '-';
  return text;
}

}  // namespace

bool TileDiskCacheManager::create() {
  // A second call keeps the existing manager and its open databases.
  if (!singleton()) singleton().reset(new TileDiskCacheManager());
  return true;
}

TileDiskCacheManager* TileDiskCacheManager::GetInstance() {
  if (!singleton()) {
    logAssertion("src/MapEngine/DiskCache/TileDiskCacheManager", "GetInstance", 47);
    return nullptr;
  }
  return singleton().get();
}

void TileDiskCacheManager::destroy() { singleton().reset(); }

TileDiskCacheManager::~TileDiskCacheManager() { databases_.clear(); }

std::string TileDiskCacheManager::databaseFileName(const LayerInfo& layer, const std::string& identifier) {
  // A layer without a tile path is named by its version. Layer 7 with identifier "abc" and tile
  // path "a/b.c" gets "TileDBLayer_7_abc_a-b-c.db".
  const std::string& name = !layer.getTilePath().empty() ? layer.getTilePath() : layer.getVersion();
  // The identifier keeps its own spelling (peers name their caches the same way); both
  // parts then go through the one file-name sanitiser, which leaves a safe name alone.
  return "TileDBLayer_" + std::to_string(layer.getId()) + "_" + ConfigurationUtil::makeSafeFileName(identifier) + "_" +
         ConfigurationUtil::makeSafeFileName(dashed(name)) + ".db";
}

void TileDiskCacheManager::openLayerDatabases(const std::shared_ptr<ConfigurationData>& configuration) {
  // Until release() resets the flag, further calls change nothing, and that includes those made
  // through reinitialize().
  if (initialised_) return;
  configuration_ = configuration;
  cacheDirectory_.clear();
  std::set<std::string> expected;
  if (configuration) {
    if (auto env = configuration->getEnvironment()) cacheDirectory_ = env->getDataDirectory(Environment::kTileCacheDir);
  }
  if (!cacheDirectory_.empty() && !makeDirectories(cacheDirectory_.c_str()))
    logError(kTag, "cannot create the cache directory %s", cacheDirectory_.c_str());

  auto layers = configuration ? configuration->getLayerConfiguration() : nullptr;
  if (layers && !cacheDirectory_.empty()) {
    const std::string& identifier = configuration->getLoaderOptions().identifier;
    for (size_t i = 0; i < layers->getLayerCount(); ++i) {
      const LayerInfo& layer = layers->getLayerAt(i);
      if (!(layer.getFlags() & kLayerDiskCache)) continue;
      const std::string name = databaseFileName(layer, identifier);
      const std::string path = cacheDirectory_ + "/" + name;
      if (!ConfigurationUtil::isPathInside(cacheDirectory_, path)) {
        logError(kTag, "cache path outside its directory, layer:%u", unsigned(layer.getId()));
        continue;
      }
      // When two layers share an id, the first keeps the database; the file name of the second
      // still counts as expected below.
      if (databases_.find(layer.getId()) == databases_.end()) {
        auto cache = std::make_unique<TileDiskCache>(int32_t(layer.getId()));
        // The downloader, the bulk writer and trimming do not wait for the check of a large file.
        cache->setOpenInBackground(true);
        cache->setPath(path);
        cache->setUpdateStamp(layer.getPartialUpdateTime());
        databases_.emplace(layer.getId(), std::move(cache));
      }
      // SQLite's companion files must survive the sweep as well: a "-wal" file can hold committed
      // rows that are not yet in the main file, and a "-journal" file may be needed to roll back.
      for (const char* suffix : {"", "-shm", "-wal", "-journal"}) expected.insert(name + suffix);
    }
  }

  // Files of layers that are gone.
  if (!cacheDirectory_.empty()) {
    FindHandle* handle = nullptr;
    FindEntry entry;
    if (findFirstFile(cacheDirectory_.c_str(), "*", &handle, &entry)) {
      // Anything in this directory that is not an expected name is deleted, so no other data may
      // be stored here. Subdirectories are left alone.
      do {
        if (isFindDirectory(&entry)) continue;
        char name[256];
        getFindFileName(&entry, name, sizeof name);
        if (expected.count(name)) continue;
        const std::string path = cacheDirectory_ + "/" + name;
        if (ConfigurationUtil::isPathInside(cacheDirectory_, path)) removeFile(path.c_str());
      } while (findNextFile(handle, "*", &entry));
    }
    if (handle) findClose(handle);
  }
  initialised_ = true;
}

void TileDiskCacheManager::reinitialize(const std::shared_ptr<ConfigurationData>& configuration) {
  openLayerDatabases(configuration);
}

void TileDiskCacheManager::release() {
  if (!initialised_) return;
  // Pointers handed out by findDatabase() dangle from here on. The size limit is kept for the next
  // configuration.
  databases_.clear();  // each closes on destruction
  configuration_.reset();
  initialised_ = false;
}

// The manager keeps ownership. Null means that the layer has no disk cache or that the databases
// are not open.
TileDiskCache* TileDiskCacheManager::findDatabase(uint32_t layerId) const {
  auto it = databases_.find(layerId);
  return it == databases_.end() ? nullptr : it->second.get();
}

uint64_t TileDiskCacheManager::sumSizes() const {
  uint64_t s = 0;
  for (const auto& kv : databases_) s += kv.second->getSize();
  return s;
}

uint64_t TileDiskCacheManager::getTotalSize() const {
  const uint64_t s = sumSizes();
  // Empty databases still take up file space, so a sum below 51200 bytes per database is reported
  // as 0: with three databases, anything under 153600.
  return s < kEmptyDatabaseSize * databases_.size() ? 0 : s;
}

bool TileDiskCacheManager::isOverLimit() const {
  const uint64_t limit = sizeLimit_.load();
  // Compares the raw sum, not getTotalSize(), and a limit of 0 means there is none.
  return limit != 0 && sumSizes() >= limit;
}

uint64_t TileDiskCacheManager::trimTarget(uint64_t limit, uint64_t size, int64_t freeBytes) {
  // With enough or unknown free space only the limit counts, raised to at least 10 MiB: a limit of
  // 5 MiB gives 10 MiB.
  if (freeBytes < 0 || uint64_t(freeBytes) >= kFreeSpaceReserve)
    return limit == 0 ? 0 : std::max(limit, kMinimumTarget);
  const uint64_t free = uint64_t(freeBytes);
  // Also keeps the unsigned subtraction below from wrapping. With 40 MiB free, 60 MiB are lacking,
  // so a 50 MiB cache could not make up the difference and goes to the minimum.
  if (size < kFreeSpaceReserve - free) return kMinimumTarget;
  // Shrink until the reserve is free again, but never below the minimum.
  const uint64_t wanted = size + free - kFreeSpaceReserve;
  // With a 300 MiB cache and 40 MiB free, wanted is 240 MiB. That is the target without a limit,
  // while a limit of 200 MiB gives 200 MiB.
  return std::max(kMinimumTarget, limit == 0 ? wanted : std::min(limit, wanted));
}

void TileDiskCacheManager::enforceSizeLimit(int64_t budgetMs, bool* workRemains) {
  uint64_t size = sumSizes();
  // A failed query leaves the free space unknown: the configured limit holds,
  // and the failure is logged once rather than on every pass.
  const uint64_t available = FileUtil::getAvailableDiskSpace(cacheDirectory_.c_str(), !freeSpaceFailureLogged_);
  // A value too large for int64_t is taken as unknown and becomes -1, which trimTarget() treats as
  // no shortage.
  const int64_t freeBytes = available > uint64_t(INT64_MAX) ? -1 : int64_t(available);
  if (freeBytes < 0 && !freeSpaceFailureLogged_) {
    freeSpaceFailureLogged_ = true;
    logError(kTag, "free space of %s unknown, keeping the size limit", cacheDirectory_.c_str());
  }
  const uint64_t target = trimTarget(sizeLimit_.load(), size, freeBytes);
  const int64_t start = getElapsedMilliseconds();
  int64_t removed = 0;
  // Target 0 means no limit at all.
  while (target != 0 && size > target) {
    // Each round takes up to 50 rows from every database, so the order of age holds within a
    // layer, not across layers. The budget is checked after the round, so one round runs even with
    // a budget of 0.
    for (auto& kv : databases_) removed += kv.second->evictOldest(kEvictBatch);
    size = sumSizes();
    if (removed == 0 || getElapsedMilliseconds() - start >= budgetMs) break;
  }
  // Reports more work only if this call removed something, so a caller that repeats on true does
  // not spin when nothing can be evicted.
  if (workRemains) *workRemains = target != 0 && size > target && removed > 0;
}

bool TileDiskCacheManager::clearAll() {
  for (auto& kv : databases_) kv.second->clear();
  return true;
}

void TileDiskCacheManager::checkpointAll() {
  for (auto& kv : databases_) kv.second->checkpoint();
}

void TileDiskCacheManager::flushAccessTimesAll() {
  for (auto& kv : databases_) kv.second->flushAccessTimes();
}

}  // namespace qel
