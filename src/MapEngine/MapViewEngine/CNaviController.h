// The engine's one process-wide object: the list of views, the engine-wide
// settings and the calls of the public API that concern no single view.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "MapEngine/EmbeddedMap/EmbeddedMapDownloader.h"
#include "qel/NetworkCallback.h"
#include "MapEngine/TileDownloader/TileDownloaderNotifier.h"

namespace qel {

class Interface_map;
class NaviControllerPrivate;

class CNaviController {
 public:
  static CNaviController* createInstance();
  static CNaviController* getInstance();
  static void destroyInstance();

  virtual ~CNaviController();
  CNaviController(const CNaviController&) = delete;
  CNaviController& operator=(const CNaviController&) = delete;

  // Reads the level table of the active configuration and starts the services.
  bool loadLevelConfiguration();
  Interface_map* createView(uint16_t width, uint16_t height);
  bool destroyView(Interface_map* view);
  // Frees a view that outlived the engine object it was made by; false when
  // the view is not one of those.
  static bool destroyOrphanedView(Interface_map* view);
  size_t viewCount();
  bool isListed(Interface_map* view);

  void setTileDiskCacheMode(int32_t mode);
  int32_t getTileDiskCacheMode() const { return tileDBMode.load(); }
  void setDiskCacheSizeLimit(uint64_t bytes);
  uint64_t getDiskCacheSizeLimit() const;
  uint64_t getDiskCacheSize();
  bool cleanUpDiskCache();
  void setResourceCacheSize(uint64_t bytes);
  uint64_t getResourceCacheSize() const;
  void setNetworkCallback(NetworkCallback callback, void* user);
  NetworkCallback getNetworkCallback() const { return networkCallback.load(); }

  void checkNewEmbeddedMap(EmbeddedMapStatusCallback callback, void* user);
  bool startEmbeddedMapDownload(EmbeddedMapStatusCallback callback, void* user);
  bool stopEmbeddedMapDownload();
  bool deleteEmbeddedMap();
  bool getEmbeddedMapAvailable();
  bool getEmbeddedMapUpdateAvailable();
  bool getEmbeddedMapContinuousDownloadAvailable();
  int64_t getEmbeddedMapTotalDownloadSize();
  int64_t getEmbeddedMapDownloadedSize();
  std::string getEmbeddedMapLocalVersion();
  bool setEmbeddedMapAvailable(bool available);
  bool setEmbeddedMapUpdateAvailable(bool available);
  bool setStatusOfLocalDBsLocked(bool available, bool continuous);
  bool checkLocalDBs();
  void resetMapDBDownloader();
  void refreshEmbeddedMapState();
  bool loadLocalMapDBs();

  // Area downloads: the area names joined by ";" (null when none).
  const char* getAreaNameList();
  bool startAreaDownload(int16_t areaIndex, bool skipUnusableLayers, TileDownloadStatusCallback progress,
                         void* user);
  void stopAreaDownload();

  bool getMapVersion(char* buffer, size_t size);
  bool getAreaName(double x, double y, char* buffer, size_t size);
  // 255 without a level table; a level outside the table is clamped to it.
  uint8_t getTileLevel(uint8_t viewLevel);

  NaviControllerPrivate* getPrivate() const { return d.get(); }

 private:
  CNaviController();

  std::unique_ptr<NaviControllerPrivate> d;
  std::list<Interface_map*> views;
  std::mutex viewsMutex;
  std::atomic<int32_t> tileDBMode{1};
  std::atomic<NetworkCallback> networkCallback{nullptr};
  bool curlGlobalHeld = false;

  friend class NaviControllerPrivate;
};

// Converts between WGS84 (0), Bessel (1), converter world (2) and the national
// grid (3); false for a negative converter-world value.
bool convertCoordinate(int sourceKind, int targetKind, double a, double b, double* x, double* y);

}  // namespace qel
