/*
 * Owns the engine's lifetime: it creates the shared private part, starts the services once a
 * configuration is active, and keeps the list of views. Engine-wide settings are stored here or in
 * the private part and then pushed to the managers that exist at that moment. Offline map and area
 * download calls are forwarded to their managers, with a fixed fallback result when there is none.
 * viewsMutex guards the view list; views that outlive the controller move to a separate
 * process-wide list with its own mutex.
 */
#include "MapEngine/MapViewEngine/CNaviController.h"

#include "base/coord/ConvertCoordinate.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <list>
#include <mutex>

#include "MCL/ConfigurationRoot.h"
#include "MCL/parser/ConfigurationData.h"
#include "MCL/parser/SettingConfiguration.h"
#include "MapEngine/DiskCache/TileDiskCacheManager.h"
#include "MapEngine/EmbeddedMap/EmbeddedMapManager.h"
#include "MapEngine/EmbeddedMap/EmbeddedMapState.h"
#include "MapEngine/Landmark/ModelDataManager.h"
#include "MapEngine/MapViewEngine/Interface_map.h"
#include "MapEngine/MapViewEngine/MapScale.h"
#include "MapEngine/MapViewEngine/NaviControllerPrivate.h"
#include "MapEngine/MapViewEngine/ViewCreationRecord.h"
#include "MapEngine/Tile/TileSourceDefault.h"
#include "MapEngine/Tile/TileStreamingManager.h"
#include "MapEngine/TileDownloader/AreaTileDownloader.h"
#include "MapEngine/Traffic/TrafficDownloader.h"
#include "base/Log.h"
#include "base/coord/DatumTransform.h"
#include "base/coord/MapBounds.h"
#include "base/httpclient/EasyRequest.h"
#include "base/math/qel_degmath.h"

namespace qel {

namespace {

constexpr const char* kTag = "NaviController";
std::atomic<CNaviController*> gController{nullptr};

// Views left alive when their engine object went: kept here so that their
// own destroy call still finds and frees them.
// Neither is destroyed by the exit handlers: a host may leave with views alive.
std::mutex& gOrphansMutex = *new std::mutex();
// Callers hold gOrphansMutex for as long as they use the returned list.
std::list<Interface_map*>& orphanedViews() {
  static std::list<Interface_map*>& views = *new std::list<Interface_map*>();
  return views;
}

// Cuts text that doesn't fit and still returns true: "abcdef" into a buffer of 4 gives "abc" and
// the terminator. Only a null or zero-sized buffer is refused.
bool copyText(const std::string& text, char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) return false;
  const size_t n = std::min(text.size(), size - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return true;
}

}  // namespace

CNaviController* CNaviController::createInstance() {
  if (!gController.load()) gController.store(new CNaviController());
  return gController.load();
}

CNaviController* CNaviController::getInstance() { return gController.load(); }

// The pointer is cleared before the delete starts, so getInstance() already returns null while the
// destructor runs. Without an instance this deletes null, which does nothing.
void CNaviController::destroyInstance() { delete gController.exchange(nullptr); }

CNaviController::CNaviController() : d(std::make_unique<NaviControllerPrivate>(this)) {
  initDegreeTables();
  // The member initialisers have run by now, so this hands on the initial mode held in tileDBMode.
  setDefaultTileSourceMode(tileDBMode.load());
}

CNaviController::~CNaviController() {
  // The default mode is process-wide and outlives this object, so it is set back here instead of
  // keeping the last mode chosen.
  setDefaultTileSourceMode(kTileDBCacheAndNetwork);
  // The configuration root holds a raw pointer to d, so the observer has to go before d is torn
  // down.
  ConfigurationRoot::get()->removeObserver(d.get());
  {
    // Views the host did not destroy stay as objects, but lose their engine
    // first, so a later call on them fails instead of reaching stopped services.
    std::lock_guard<std::mutex> lock(viewsMutex);
    for (Interface_map* view : views) view->finalize();
    // Taken while viewsMutex is held. Code that needs both mutexes must keep this order, or two
    // threads can deadlock. The splice moves the list nodes and leaves views empty.
    std::lock_guard<std::mutex> orphansLock(gOrphansMutex);
    orphanedViews().splice(orphanedViews().end(), views);
  }
  // The private part is finalized while the curl global state is still held, and released only
  // after that.
  d->finalize();
  if (curlGlobalHeld) {
    releaseCurlGlobal();
    curlGlobalHeld = false;
  }
  d.reset();
  views.clear();
}

bool CNaviController::loadLevelConfiguration() {
  std::shared_ptr<ConfigurationData> configuration = ConfigurationRoot::get()->getActiveConfigurationData();
  if (!configuration) return false;
  // The level table comes first: if it can't be loaded, nothing below has started and the call can
  // simply be repeated.
  if (!d->loadMapScale(configuration)) {
    logError(kTag, "failed to load the level configuration.");
    return false;
  }
  // The flag makes repeated loads acquire curl once, matching the single release in the
  // destructor. It is acquired before the services are initialized.
  if (!curlGlobalHeld) {
    acquireCurlGlobal();
    curlGlobalHeld = true;
  }
  // The local pointer is given away here and must not be read afterwards.
  d->initialize(std::move(configuration));
  setWorldBounds(13691844, 3838361, 14921864, 5376274);
  ConfigurationRoot::get()->addObserver(d.get());
  return true;
}

// The lock is held from construction to listing, so a mode change can't slip in between. The
// unique_ptr frees the view if initialize or the list insertion throws; after release() the view
// is freed through destroyView or, once the controller is gone, destroyOrphanedView.
Interface_map* CNaviController::createView(uint16_t width, uint16_t height) {
  std::lock_guard<std::mutex> lock(viewsMutex);
  auto view = std::make_unique<Interface_map>();
  ViewCreationRecord record;
  record.width = width;
  record.height = height;
  record.level = 13;
  // Integer division rounds down: a width of 721 gives a centre at 360.
  record.screenCenterX = static_cast<uint16_t>(width / 2);
  record.screenCenterY = static_cast<uint16_t>(height / 2);
  record.centerX = 14135678;
  record.centerY = 4518253;
  record.configuration = d->configuration;
  record.levelTable = d->mapScale;
  // Set before initialize, so the view starts with the engine's current mode.
  view->getSettings().setTileDBMode(tileDBMode.load());
  view->initialize(record);
  views.push_back(view.get());
  return view.release();
}

bool CNaviController::destroyView(Interface_map* view) {
  std::lock_guard<std::mutex> lock(viewsMutex);
  auto it = std::find(views.begin(), views.end(), view);
  // An unlisted pointer is never dereferenced and still counts as success, so destroying a view
  // twice is harmless here.
  if (it == views.end()) return true;
  view->finalize();
  delete view;
  views.erase(it);
  return true;
}

// Needs no controller. Taking the view off the list under the lock means just one caller can get
// it, and the delete then runs without blocking others. finalize() was already called when the
// controller went away.
bool CNaviController::destroyOrphanedView(Interface_map* view) {
  std::unique_lock<std::mutex> lock(gOrphansMutex);
  auto& orphans = orphanedViews();
  auto it = std::find(orphans.begin(), orphans.end(), view);
  if (it == orphans.end()) return false;
  orphans.erase(it);
  lock.unlock();
  delete view;
  return true;
}

size_t CNaviController::viewCount() {
  std::lock_guard<std::mutex> lock(viewsMutex);
  return views.size();
}

bool CNaviController::isListed(Interface_map* view) {
  std::lock_guard<std::mutex> lock(viewsMutex);
  // Compares addresses only, so a pointer to a view already destroyed may be passed.
  return std::find(views.begin(), views.end(), view) != views.end();
}

void CNaviController::setTileDiskCacheMode(int32_t mode) {
  // The new mode is stored before viewsMutex is taken. A view being created at the same time
  // either reads the new mode or is already listed when the loop below runs.
  if (tileDBMode.exchange(mode) == mode) return;
  setDefaultTileSourceMode(mode);
  std::lock_guard<std::mutex> lock(viewsMutex);
  for (Interface_map* view : views) view->getSettings().setTileDBMode(mode);
}

void CNaviController::setDiskCacheSizeLimit(uint64_t bytes) {
  // The same value again does nothing, so the streaming manager isn't notified either. The limit
  // is stored even while no cache has been created.
  if (d->diskCacheSizeLimit.exchange(bytes) == bytes) return;
  // The cache gets its new limit before the streaming manager is told that it changed.
  if (d->diskCacheCreated) {
    if (TileDiskCacheManager* cache = TileDiskCacheManager::GetInstance()) cache->setSizeLimit(bytes);
  }
  if (TileStreamingManager* streaming = TileStreamingManager::getInstance()) streaming->postCacheLimitChanged();
}

uint64_t CNaviController::getDiskCacheSizeLimit() const { return d->diskCacheSizeLimit.load(); }

uint64_t CNaviController::getDiskCacheSize() {
  if (!d->diskCacheCreated) return 0;
  TileDiskCacheManager* cache = TileDiskCacheManager::GetInstance();
  return cache ? cache->getTotalSize() : 0;
}

bool CNaviController::cleanUpDiskCache() {
  // Without a created cache there is nothing to clear, which also counts as success.
  if (d->diskCacheCreated) {
    if (TileDiskCacheManager* cache = TileDiskCacheManager::GetInstance()) cache->clearAll();
  }
  return true;
}

void CNaviController::setResourceCacheSize(uint64_t bytes) {
  if (d->resourceCacheSize.exchange(bytes) == bytes) return;
  if (ModelDataManager* models = ModelDataManager::getInstance()) models->setMaxCacheSize(bytes);
}

uint64_t CNaviController::getResourceCacheSize() const { return d->resourceCacheSize.load(); }

void CNaviController::setNetworkCallback(NetworkCallback callback, void* user) {
  // Kept because the embedded map and area downloads read it when they start, and pair it with the
  // user pointer of their own start call.
  networkCallback.store(callback);
  if (TileStreamingManager* streaming = TileStreamingManager::getInstance()) streaming->setNetworkCallback(callback, user);
  if (TrafficDownloader* traffic = TrafficDownloader::getInstance()) traffic->setNetworkCallback(callback, user);
  if (EmbeddedMapManager* offline = EmbeddedMapManager::getInstance()) offline->setNetworkCallback(callback);
}

// ---- Offline map ----

void CNaviController::checkNewEmbeddedMap(EmbeddedMapStatusCallback callback, void* user) {
  EmbeddedMapManager* manager = EmbeddedMapManager::getInstance();
  // When the manager is absent or not initialized, the request is dropped and the callback isn't
  // passed on.
  if (manager && manager->isInitialized()) manager->checkNewEmbeddedMap(callback, user);
}

bool CNaviController::startEmbeddedMapDownload(EmbeddedMapStatusCallback callback, void* user) {
  EmbeddedMapManager* manager = EmbeddedMapManager::getInstance();
  return manager && manager->StartEmbeddedMapDownload(callback, networkCallback.load(), user);
}

// The result tells whether a manager exists, not whether a download was running.
bool CNaviController::stopEmbeddedMapDownload() {
  EmbeddedMapManager* manager = EmbeddedMapManager::getInstance();
  if (!manager) return false;
  manager->stopDownload();
  return true;
}

bool CNaviController::deleteEmbeddedMap() {
  EmbeddedMapManager* manager = EmbeddedMapManager::getInstance();
  if (!manager) return false;
  manager->deleteEmbeddedMap();
  return true;
}

namespace {
// The shared pointer keeps the state alive while a getter reads it, whatever happens to the
// manager meanwhile. Null means there is no manager or it returned no state.
std::shared_ptr<EmbeddedMapState> offlineState() {
  EmbeddedMapManager* manager = EmbeddedMapManager::getInstance();
  return manager ? manager->getState() : nullptr;
}
}  // namespace

bool CNaviController::getEmbeddedMapAvailable() {
  auto state = offlineState();
  // Without a state the three availability getters answer true, while the sizes read 0 and the
  // version is empty.
  return state ? state->available.load() : true;
}

bool CNaviController::getEmbeddedMapUpdateAvailable() {
  auto state = offlineState();
  return state ? state->updateAvailable.load() : true;
}

bool CNaviController::getEmbeddedMapContinuousDownloadAvailable() {
  auto state = offlineState();
  return state ? state->continuousDownloadAvailable.load() : true;
}

int64_t CNaviController::getEmbeddedMapTotalDownloadSize() {
  auto state = offlineState();
  return state ? state->totalDownloadSize.load() : 0;
}

int64_t CNaviController::getEmbeddedMapDownloadedSize() {
  auto state = offlineState();
  return state ? state->downloadedSize.load() : 0;
}

std::string CNaviController::getEmbeddedMapLocalVersion() {
  auto state = offlineState();
  return state ? state->getLocalVersion() : std::string();
}

bool CNaviController::setEmbeddedMapAvailable(bool available) {
  EmbeddedMapManager* manager = EmbeddedMapManager::getInstance();
  return manager && manager->setAvailable(available);
}

bool CNaviController::setEmbeddedMapUpdateAvailable(bool available) {
  EmbeddedMapManager* manager = EmbeddedMapManager::getInstance();
  return manager && manager->setUpdateAvailable(available);
}

bool CNaviController::setStatusOfLocalDBsLocked(bool available, bool continuous) {
  EmbeddedMapManager* manager = EmbeddedMapManager::getInstance();
  return manager && manager->isInitialized() && manager->setLocalDBsLockedStatus(available, continuous);
}

bool CNaviController::checkLocalDBs() {
  EmbeddedMapManager* manager = EmbeddedMapManager::getInstance();
  if (!manager) return false;
  // The caller takes the manager's mutex for this check and for LoadLocalDBsLocked below.
  std::lock_guard<std::mutex> lock(manager->mutex());
  return manager->CheckStatusOfLocalDBsLocked();
}

void CNaviController::resetMapDBDownloader() {
  EmbeddedMapManager* manager = EmbeddedMapManager::getInstance();
  // A new cache location starts without a pending update; the state is published with it.
  if (manager && manager->downloader()) manager->setUpdateAvailable(false);
}

void CNaviController::refreshEmbeddedMapState() {
  // Closes the databases and doesn't open them again; loading is the separate call
  // loadLocalMapDBs().
  if (EmbeddedMapManager* manager = EmbeddedMapManager::getInstance()) manager->closeLocalDBs();
}

bool CNaviController::loadLocalMapDBs() {
  EmbeddedMapManager* manager = EmbeddedMapManager::getInstance();
  if (!manager) return false;
  std::lock_guard<std::mutex> lock(manager->mutex());
  return manager->LoadLocalDBsLocked();
}

// ---- Area downloads ----

const char* CNaviController::getAreaNameList() {
  // The area downloader is created on the first request for the names. startAreaDownload() returns
  // false until that has happened, so the list must be fetched first.
  if (!d->areaDownloader) {
    d->areaDownloader = std::make_unique<AreaTileDownloader>();
    d->areaDownloader->initialize(d->configuration);
  }
  return d->areaDownloader->GetAreaNameList();
}

bool CNaviController::startAreaDownload(int16_t areaIndex, bool skipUnusableLayers, TileDownloadStatusCallback progress,
                                        void* user) {
  if (!d->areaDownloader) return false;
  return d->areaDownloader->StartDownload(areaIndex, skipUnusableLayers, progress, nullptr, networkCallback.load(),
                                          user);
}

void CNaviController::stopAreaDownload() {
  if (d->areaDownloader) d->areaDownloader->stopDownload();
}

// ---- Other queries ----

bool CNaviController::getMapVersion(char* buffer, size_t size) {
  if (!d->configuration) return false;
  return copyText(d->configuration->getMapVersion(), buffer, size);
}

bool CNaviController::getAreaName(double x, double y, char* buffer, size_t size) {
  const std::string name = d->areaNames->getAreaName(x, y);
  // An empty name means a closed look-up or no match; the buffer is then left untouched.
  if (name.empty()) return false;
  return copyText(name, buffer, size);
}

uint8_t CNaviController::getTileLevel(uint8_t viewLevel) {
  // The copied pointer keeps the table alive throughout the look-up.
  std::shared_ptr<MapScale> table = d->mapScale;
  if (!table) return 255;
  return table->entryFor(viewLevel).zoom;
}

bool convertCoordinate(int sourceKind, int targetKind, double a, double b, double* x, double* y) {
  // Results go to locals first, so a failed conversion leaves the caller's values unchanged.
  // Either output pointer may be null.
  double outX = 0.0, outY = 0.0;
  // Picks the overload that takes the outputs before the inputs.
  if (!qel::convertCoordinate(sourceKind, targetKind, &outX, &outY, a, b)) return false;
  if (x) *x = outX;
  if (y) *y = outY;
  return true;
}

}  // namespace qel
