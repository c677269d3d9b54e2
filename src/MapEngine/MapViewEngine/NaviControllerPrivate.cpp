/*
 * Brings the engine-wide services up, moves them to a new configuration and takes them down again.
 * initialize creates and starts them in order; finalize undoes this and allows another initialize.
 * A configuration switch is a pair of calls: onConfigurationDataWillChange quiets the services but
 * keeps their singletons, then onConfigurationDataDidChange stores the new configuration and
 * restarts them. Host lookups and the custom layer cleanup run on task queues, so they are skipped
 * while those queues do not exist.
 */
#include "MapEngine/MapViewEngine/NaviControllerPrivate.h"

#include "MCL/parser/ConfigurationData.h"
#include "MCL/parser/LayerConfiguration.h"
#include "MCL/parser/LayerInfo.h"
#include "MCL/parser/SettingConfiguration.h"
#include "MCL/util/ConfigurationLoaderParams.h"
#include "MCL/util/TransferTimeLimit.h"
#include "MapEngine/DiskCache/TileDiskCacheManager.h"
#include "MapEngine/EmbeddedMap/EmbeddedMapManager.h"
#include "MapEngine/Landmark/ModelDataManager.h"
#include "MapEngine/MapViewEngine/AlternateHostTask.h"
#include "MapEngine/MapViewEngine/CNaviController.h"
#include "MapEngine/MapViewEngine/Interface_map.h"
#include "MapEngine/MapViewEngine/MapScale.h"
#include "MapEngine/MapViewEngine/QELStyleCache.h"
#include "MapEngine/ServiceLayer/CustomLayerCache.h"
#include "MapEngine/Texture/TextRenderer.h"
#include "MapEngine/Tile/ServiceTileLruCache.h"
#include "MapEngine/Tile/TileStreamingManager.h"
#include "MapEngine/TileDownloader/AreaTileDownloader.h"
#include "MapEngine/Traffic/TrafficDownloader.h"
#include "MapEngine/ZarnAPI/ZarnAPI.h"
#include "base/AsyncTaskMainQueue.h"
#include "base/AsyncTaskQueues.h"
#include "base/AsyncTaskWorkerQueue.h"

namespace qel {

NaviControllerPrivate::NaviControllerPrivate(CNaviController* controller)
    : owner(controller), areaNames(std::make_unique<AreaNameLookup>()) {}

NaviControllerPrivate::~NaviControllerPrivate() {
  // The downloader is stopped while the other members are still there. Services started by
  // initialize are not stopped here; that is the job of finalize, which has to be called before.
  dropAreaDownloader();
  areaNames.reset();
  mapScale.reset();
  alternateHostTask.reset();
  configuration.reset();
}

bool NaviControllerPrivate::loadMapScale(const std::shared_ptr<ConfigurationData>& config) {
  std::shared_ptr<SettingConfiguration> settings = config ? config->getSettingConfiguration() : nullptr;
  const rapidjson::Value* setting = settings ? settings->findSetting("MAP_LEVEL_CONFIG") : nullptr;
  // Without the setting the previous mapScale stays in place. A setting that is present but for
  // which parse gives null replaces it with null. Both cases return false.
  if (!setting) return false;
  mapScale = MapScale::parse(*setting);
  return mapScale != nullptr;
}

void NaviControllerPrivate::initialize(std::shared_ptr<ConfigurationData> config) {
  // A second call is ignored, even with another configuration, until finalize clears the flag.
  if (initialized) return;
  configuration = std::move(config);
  setZarnAPIRequestSettings(configuration);
  applyTransferTimeLimit(configuration.get());
  if (configuration) areaNames->open(*configuration);
  if (!TrafficDownloader::getInstance()) TrafficDownloader::createInstance();
  TrafficDownloader::getInstance()->start(configuration);
  if (!diskCacheCreated) diskCacheCreated = TileDiskCacheManager::create();
  if (TileDiskCacheManager* cache = diskCacheCreated ? TileDiskCacheManager::GetInstance() : nullptr) {
    cache->openLayerDatabases(configuration);
    // The limit is an atomic read at this point, so a value stored before initialize takes effect
    // at start.
    cache->setSizeLimit(diskCacheSizeLimit.load());
  }
  if (EmbeddedMapManager* offline = EmbeddedMapManager::createInstance()) {
    offline->Initialize(configuration);
    offline->loadLocalDBs();
  }
  if (TileStreamingManager* streaming = TileStreamingManager::createInstance()) {
    streaming->start(configuration);
    streaming->postCacheLimitChanged();
  }
  // The queues have to exist before cleanUpCustomLayerCache and retrieveAlternateHostname below,
  // because both return without posting when they find none.
  createAsyncTaskQueues();
  TextRenderer::createInstance()->initialize(configuration);
  ModelDataManager* models = ModelDataManager::createInstance();
  models->initialize(configuration);
  models->setMaxCacheSize(resourceCacheSize.load());
  cleanUpCustomLayerCache();
  retrieveAlternateHostname();
  initialized = true;
}

void NaviControllerPrivate::finalize() {
  if (!initialized) return;
  // Host lookups are cancelled first because their callbacks reach for TileStreamingManager, which
  // is destroyed further down.
  cancelAlternateHostRequests();
  if (ModelDataManager* models = ModelDataManager::getInstance()) models->finalize();
  ModelDataManager::destroyInstance();
  if (TextRenderer* text = TextRenderer::getInstance()) text->finalize();
  TextRenderer::destroyInstance();
  // The queues are shut down before the services that follow are torn down, but the queue objects
  // stay until destroyAsyncTaskQueues near the end.
  if (AsyncTaskQueues* queues = getAsyncTaskQueues()) queues->shutdown();
  if (TileStreamingManager* streaming = TileStreamingManager::getInstance()) streaming->stop();
  TileStreamingManager::destroyInstance();
  if (diskCacheCreated) {
    TileDiskCacheManager::destroy();
    diskCacheCreated = false;
  }
  EmbeddedMapManager::destroyInstance();
  TrafficDownloader::destroyInstance();
  areaNames->close();
  setZarnAPIRequestSettings(nullptr);
  applyTransferTimeLimit(nullptr);
  destroyAsyncTaskQueues();
  clearStyleCacheRegistry();
  getServiceTileLruCache().clear();
  initialized = false;
}

void NaviControllerPrivate::onConfigurationDataWillChange(const std::shared_ptr<ConfigurationData>& /*current*/) {
  {
    // The lock covers this loop only and is released before the services are stopped. viewsMutex
    // is not recursive, so a view must not take it again from its callback.
    std::lock_guard<std::mutex> lock(owner->viewsMutex);
    for (Interface_map* view : owner->views) view->onConfigurationWillChange();
  }
  cancelAlternateHostRequests();
  if (ModelDataManager* models = ModelDataManager::getInstance()) models->finalize();
  if (TextRenderer* text = TextRenderer::getInstance()) text->finalize();
  areaNames->close();
  dropAreaDownloader();
  if (TrafficDownloader* traffic = TrafficDownloader::getInstance()) traffic->cancelPendingRequests();
  if (TileStreamingManager* streaming = TileStreamingManager::getInstance()) streaming->stop();
  if (EmbeddedMapManager* offline = EmbeddedMapManager::getInstance()) offline->finalize();
  if (diskCacheCreated) {
    // The cache is released, not destroyed: diskCacheCreated stays true, and that is how
    // onConfigurationDataDidChange knows to reinitialize it.
    if (TileDiskCacheManager* cache = TileDiskCacheManager::GetInstance()) cache->release();
  }
  clearStyleCacheRegistry();
}

void NaviControllerPrivate::onConfigurationDataDidChange(const std::shared_ptr<ConfigurationData>& current) {
  // Stored first because the helpers called below read this member, not the argument.
  configuration = current;
  cleanUpCustomLayerCache();
  setZarnAPIRequestSettings(configuration);
  applyTransferTimeLimit(configuration.get());
  if (EmbeddedMapManager* offline = EmbeddedMapManager::getInstance()) {
    offline->Initialize(configuration);
    offline->loadLocalDBs();
  }
  if (diskCacheCreated) {
    if (TileDiskCacheManager* cache = TileDiskCacheManager::GetInstance()) cache->reinitialize(configuration);
  }
  if (TileStreamingManager* streaming = TileStreamingManager::getInstance()) streaming->start(configuration);
  if (TrafficDownloader* traffic = TrafficDownloader::getInstance()) traffic->setConfiguration(configuration);
  if (configuration) areaNames->open(*configuration);
  if (TextRenderer* text = TextRenderer::getInstance()) text->initialize(configuration);
  if (ModelDataManager* models = ModelDataManager::getInstance()) {
    models->initialize(configuration);
    models->setMaxCacheSize(resourceCacheSize.load());
  }
  retrieveAlternateHostname();
  // The result is not needed: when the new configuration has no MAP_LEVEL_CONFIG, the views below
  // receive the previous table.
  loadMapScale(configuration);
  std::lock_guard<std::mutex> lock(owner->viewsMutex);
  // Views come last, so the services above have been handed the new configuration by then. Each
  // view gets its level table before its own callback runs.
  for (Interface_map* view : owner->views) {
    view->setLevelTable(mapScale);
    view->onConfigurationDidChange(configuration);
  }
}

void NaviControllerPrivate::dropAreaDownloader() {
  if (!areaDownloader) return;
  areaDownloader->stopDownload();
  areaDownloader->destroy();
  areaDownloader.reset();
}

void NaviControllerPrivate::cleanUpCustomLayerCache() {
  AsyncTaskQueues* queues = getAsyncTaskQueues();
  if (!queues || !queues->mainQueue()) return;
  // The lambda holds its own share of the configuration, so the posted cleanup works on the one
  // current at posting time even if a switch replaces the member before it runs.
  std::shared_ptr<ConfigurationData> config = configuration;
  queues->mainQueue()->post([config]() { cleanUpCustomLayerCacheFiles(config); }, 0);
}

void NaviControllerPrivate::retrieveAlternateHostname() {
  // Bit 0 of the loader flags turns the lookup off: flags of 0x3 return here, 0x2 go on.
  if (!configuration || (configuration->getLoaderOptions().flags & 0x1u) != 0) return;
  AsyncTaskQueues* queues = getAsyncTaskQueues();
  std::shared_ptr<LayerConfiguration> layers = configuration->getLayerConfiguration();
  if (!queues || !queues->workerQueue() || !layers) return;
  auto task = std::make_shared<AlternateHostTask>();
  for (size_t i = 0; i < layers->getLayerCount(); ++i) {
    const LayerInfo& layer = layers->getLayerAt(i);
    std::pair<bool, std::string> samurl = layer.getProperty("samurl");
    if (!samurl.first) continue;
    const uint32_t layerId = layer.getId();
    // The callback captures the layer id by value, so it depends on neither the layer record nor
    // this object. An empty answer leaves the host name as it is, and the streaming manager is
    // looked up at callback time because it may be gone by then.
    AlternateHostRequest* request = new AlternateHostRequest(samurl.second, [layerId](std::string uri) {
      if (uri.empty()) return;
      if (TileStreamingManager* streaming = TileStreamingManager::getInstance()) {
        streaming->setAlternateHostName(layerId, std::move(uri));
      }
    });
    // The shared pointer drops the creator's reference instead of deleting.
    std::shared_ptr<AlternateHostRequest> holder(request, [](AlternateHostRequest* r) { r->release(); });
    task->client->addRequest(request);
    task->requests.push_back(std::move(holder));
  }
  if (task->requests.empty()) return;
  // The posted lambda keeps the task alive after this function returns; alternateHostTask is a
  // weak reference and does not prolong that.
  queues->workerQueue()->post([task]() { task->run(); });
  alternateHostTask = task;
}

void NaviControllerPrivate::cancelAlternateHostRequests() {
  // The lock fails when no task was posted or the last one is already gone. Otherwise it keeps the
  // task alive while its requests are cancelled.
  if (std::shared_ptr<AlternateHostTask> task = alternateHostTask.lock()) {
    for (auto& request : task->requests) request->cancel();
    task->cancelled.store(true);
  }
  alternateHostTask.reset();
}

}  // namespace qel
