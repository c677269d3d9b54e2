// The engine controller's service owner: starts and stops the engine-wide
// services and follows configuration switches.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "MCL/MCLObserver.h"
#include "MapEngine/MapViewEngine/AreaNameLookup.h"

namespace qel {

class AlternateHostTask;
class AreaTileDownloader;
class CNaviController;
class ConfigurationData;
class MapScale;

class NaviControllerPrivate : public MCLObserver {
 public:
  explicit NaviControllerPrivate(CNaviController* owner);
  // Defined in the .cpp, where AreaTileDownloader is complete: unique_ptr cannot delete a type
  // that is only forward-declared.
  ~NaviControllerPrivate() override;
  NaviControllerPrivate(const NaviControllerPrivate&) = delete;
  NaviControllerPrivate& operator=(const NaviControllerPrivate&) = delete;

  void initialize(std::shared_ptr<ConfigurationData> configuration);
  void finalize();
  bool loadMapScale(const std::shared_ptr<ConfigurationData>& configuration);
  void onConfigurationDataWillChange(const std::shared_ptr<ConfigurationData>& current) override;
  void onConfigurationDataDidChange(const std::shared_ptr<ConfigurationData>& current) override;

  void cleanUpCustomLayerCache();
  void retrieveAlternateHostname();
  void cancelAlternateHostRequests();
  void dropAreaDownloader();

  // Not owned. Its views and viewsMutex are used during a configuration switch, so it must still
  // exist then.
  CNaviController* owner;
  bool initialized = false;
  // Holds the result of TileDiskCacheManager::create; while it is false the disk cache is left
  // alone.
  bool diskCacheCreated = false;
  std::unique_ptr<AreaNameLookup> areaNames;
  std::unique_ptr<AreaTileDownloader> areaDownloader;
  std::shared_ptr<ConfigurationData> configuration;
  // 2^31, one more than a signed 32-bit integer holds. It is read when initialize runs, so storing
  // a new value later does not by itself reach the cache.
  std::atomic<uint64_t> diskCacheSizeLimit{2147483648ull};
  std::atomic<uint64_t> resourceCacheSize{104857600ull};
  std::weak_ptr<AlternateHostTask> alternateHostTask;
  // Filled by loadMapScale, which initialize does not call.
  std::shared_ptr<MapScale> mapScale;
};

}  // namespace qel
