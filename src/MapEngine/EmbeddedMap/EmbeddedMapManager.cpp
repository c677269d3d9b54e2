/*
 * Works out which offline map files are present, partial or out of date, starts downloads for what
 * is lacking, and serves tiles from the opened databases. The order is Initialize, an update check
 * on its own thread, then a download, whose completion hook reopens the databases or recounts the
 * files. mutex_ guards the databases and the check; the check thread and the download worker's
 * hook both take it, so it must not be held while either thread is joined. Results are published
 * in state_, which the downloader shares.
 */
#include "MapEngine/EmbeddedMap/EmbeddedMapManager.h"

#include <set>

#include "MCL/parser/ConfigurationData.h"
#include "MCL/parser/LayerConfiguration.h"
#include "MCL/parser/LayerInfo.h"
#include "MCL/util/Environment.h"
#include "MCL/util/SafePath.h"
#include "MapEngine/EmbeddedMap/EmbeddedMapDB.h"
#include "MapEngine/EmbeddedMap/EmbeddedMapState.h"
#include "base/FileSystem.h"
#include "base/Log.h"
#include "base/ThreadUtil.h"

namespace qel {

namespace {

// Plain pointer without a lock: creation and destruction must not overlap with other uses.
EmbeddedMapManager* gInstance = nullptr;

// Text shorter than the prefix does not match; an empty prefix matches everything.
bool startsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// Trims the same way as the downloader, so both sides build identical paths for the same file.
std::string stripTrailingSeparators(std::string dir) {
  while (!dir.empty() && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
  return dir;
}

}  // namespace

EmbeddedMapManager* EmbeddedMapManager::createInstance() {
  if (!gInstance) gInstance = new EmbeddedMapManager();
  return gInstance;
}

EmbeddedMapManager* EmbeddedMapManager::getInstance() { return gInstance; }

void EmbeddedMapManager::destroyInstance() {
  EmbeddedMapManager* m = gInstance;
  // Cleared before the delete, so getInstance() gives null while the destructor waits for the
  // threads.
  gInstance = nullptr;
  delete m;
}

EmbeddedMapManager::EmbeddedMapManager() : state_(std::make_shared<EmbeddedMapState>()) {}

EmbeddedMapManager::~EmbeddedMapManager() { finalize(); }

// Builds the downloader for one configuration, with this object as the hook's owner. If it fails,
// initialized_ stays unset on a fresh object, and checking, starting and deleting then return
// early.
bool EmbeddedMapManager::Initialize(const std::shared_ptr<ConfigurationData>& config) {
  config_ = config;
  std::string dir;
  if (config) {
    auto env = config->getEnvironment();
    dir = env ? env->getFullMapDir() : config->getLoaderOptions().fullMapDir;
  }
  directory_ = stripTrailingSeparators(dir);
  downloader_ = std::make_unique<EmbeddedMapDownloader>(config, state_, &EmbeddedMapManager::onDBUpdateComplete, this);
  // The downloader only opens files and does not create folders, so the directory has to exist
  // before a pass.
  if (!directory_.empty() && !fileExists(directory_.c_str())) makeDirectory(directory_.c_str());
  if (!downloader_->InitializeDownloadItems()) {
    QEL_LOG_LOCATED("fail to initialize download items");
    return false;
  }
  initialized_ = true;
  return true;
}

// Does nothing when no check was started. The caller must not hold mutex_, because the check needs
// it to finish. The join is required: destroying a joinable std::thread ends the program.
void EmbeddedMapManager::joinUpdateCheck() {
  if (updateCheckThread_ && updateCheckThread_->joinable()) updateCheckThread_->join();
  updateCheckThread_.reset();
}

// The order matters. New requests are turned away first, then both threads end while mutex_ is
// free, and only then is the configuration they read released. The lock is taken last, to drop the
// databases.
void EmbeddedMapManager::finalize() {
  initialized_ = false;
  joinUpdateCheck();
  downloader_.reset();
  version_.clear();
  config_.reset();
  // The next configuration has its own files and sizes: check and query again.
  updateCheckDone_ = false;
  sizesPrepared_ = false;
  std::lock_guard<std::mutex> lock(mutex_);
  databases_.clear();
}

// True means only that the check was started; its findings appear in state_, and the callback
// comes from the check thread.
bool EmbeddedMapManager::checkNewEmbeddedMap(EmbeddedMapStatusCallback callback, void* user) {
  if (!initialized_) return false;
  // The check rewrites the download items and counters that a pass works on:
  // a running pass is stopped (and reported stopped) first, so the two never overlap.
  if (downloader_) downloader_->stop(true);
  joinUpdateCheck();
  updateCheckThread_ = std::make_unique<std::thread>([this, callback, user] {
    setThreadName("UpdateCheck");
    setThreadPriority(2);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      CheckStatusOfLocalDBsLocked();
      // StartEmbeddedMapDownload and deleteEmbeddedMap refuse to work until this is set.
      updateCheckDone_ = true;
    }
    // Called after the lock is released, so the callback may use methods that take mutex_, such as
    // readOfflineTile.
    if (callback) callback(EmbeddedMapDownloader::kStatusChecked, 0, 0, user);
  });
  return true;
}

// Returns a snapshot of bare file names without subfolders, so callers can delete files while
// going through it. A folder with no match gives an empty list.
std::vector<std::string> EmbeddedMapManager::listFiles() const {
  std::vector<std::string> names;
  FindHandle* handle = nullptr;
  FindEntry entry;
  if (!findFirstFile(directory_.c_str(), "*", &handle, &entry)) return names;
  do {
    if (!isFindDirectory(&entry)) names.emplace_back(entry.name);
  } while (findNextFile(handle, "*", &entry));
  findClose(handle);
  return names;
}

// Rebuilds each offline item's state and the downloader's counters from the files on disk,
// deleting leftovers on the way. The caller holds mutex_, and no transfer may be running; the
// worker's own hook qualifies, as its transfers are over by then.
bool EmbeddedMapManager::CheckStatusOfLocalDBsLocked() {
  EmbeddedMapDownloader* d = downloader_.get();
  if (!d) {
    QEL_LOG_LOCATED("map downloader is null!");
    return false;
  }
  d->itemsDownloaded_ = 0;
  d->itemsPending_ = 0;
  d->totalDownloaded_ = 0;
  d->updateAvailable_ = false;
  d->continuousDownloadAvailable_ = false;
  d->filesToRemove_.clear();
  auto layers = config_ ? config_->getLayerConfiguration() : nullptr;
  if (!layers) {
    QEL_LOG_LOCATED("LayerConfigManager is not initialized!");
    return false;
  }
  const std::string identifier = config_->getLoaderOptions().identifier;
  // Covers every configured layer, not just the offline ones, so a file of a layer without the
  // offline flag is not removed as foreign. The closing "_" keeps "layer_1_ab" from passing as
  // "layer_1_a".
  std::vector<std::string> allPrefixes;
  for (size_t i = 0; i < layers->getLayerCount(); ++i)
    allPrefixes.push_back(embeddedMapPrefix(layers->getLayerAt(i).getId(), identifier) + "_");

  for (size_t i = 0; i < layers->getLayerCount(); ++i) {
    const LayerInfo& layer = layers->getLayerAt(i);
    if (!(layer.getFlags() & kLayerOffline)) continue;
    const std::string prefix = embeddedMapPrefix(layer.getId(), identifier);
    DownloadItem* item = d->findDownloadItem(layer.getId());
    if (!item || item->url.empty()) {
      if (!item)
        QEL_LOG_LOCATED("[%d] layer's download item is null", static_cast<int>(layer.getId()));
      else
        QEL_LOG_LOCATED("[%d] layer's download item is not identified. url=%s", static_cast<int>(layer.getId()),
                        item->url.c_str());
      // One layer without a usable item withdraws the whole offer, as the offline map loads only
      // when all offline layers are there.
      d->updateAvailable_ = false;
      d->continuousDownloadAvailable_ = false;
      d->publishState();
      return false;
    }
    const std::string expected = embeddedMapBaseName(prefix, item->url);
    item->downloaded = 0;
    item->lastTransferred = 0;
    bool foundInstalled = false, foundPartial = false, foundOlder = false;
    // The folder is listed again for each layer, so files deleted in an earlier round do not show
    // up.
    for (const std::string& name : listFiles()) {
      // Only the engine's own files are looked at or deleted; anything else in
      // the folder belongs to someone else.
      if (!isEngineMapFileName(name)) continue;
      const size_t dot = name.find_last_of('.');
      const std::string ext = name.substr(dot + 1);
      const std::string base = name.substr(0, dot);
      const std::string full = directory_ + "/" + name;
      bool olderDownload = false;
      if (startsWith(name, prefix + "_")) {
        // If "layer_3_x_base_v8" is expected, "layer_3_x_base_v7.db" is noted for removal after
        // the next successful pass. "layer_3_x_base_v7.download" is deleted at once below, since
        // it cannot be continued as v8.
        if (base != expected) {
          d->filesToRemove_.push_back(full);
          foundOlder = true;
          olderDownload = ext == "download";
        } else if (ext == "download") {
          foundPartial = true;
          if (fileExists(item->path.c_str())) {
            item->downloaded = static_cast<int64_t>(getFileSize(item->path.c_str()));
            d->totalDownloaded_ += item->downloaded;
          }
        } else if (isMapDbAvailable(full)) {
          item->downloaded = static_cast<int64_t>(getFileSize(full.c_str()));
          d->totalDownloaded_ += item->downloaded;
          foundInstalled = true;
        } else {
          QEL_LOG_LOCATED("%s file is not available!", full.c_str());
        }
      }
      bool keep = false;
      for (const std::string& p : allPrefixes)
        if (startsWith(name, p)) keep = true;
      if (olderDownload) keep = false;
      // Reached by files of a layer or identifier that the configuration no longer has, and by
      // older partial downloads.
      if (!keep) {
        removeFile(full.c_str());
        continue;
      }
      // Applies to older versions and other layers as well: a database that cannot be opened is of
      // no use to keep.
      if (ext == "db" && !isMapDbAvailable(full)) {
        QEL_LOG_LOCATED("%s file is not available!", full.c_str());
        removeFile(full.c_str());
      }
    }
    // An installed file outranks a partial one of the same name, so the layer is not fetched
    // again.
    if (foundInstalled) {
      item->state = DownloadItem::kInstalled;
    } else if (foundPartial) {
      item->state = DownloadItem::kPartial;
      d->updateAvailable_ = true;
      d->continuousDownloadAvailable_ = true;
    } else {
      // Both states mean a download from byte 0, so an update is offered but no continuation.
      item->state = foundOlder ? DownloadItem::kOutdated : DownloadItem::kAbsent;
      d->updateAvailable_ = true;
    }
  }
  d->publishState();
  return true;
}

// Needs a successful Initialize and a finished check. The first call blocks the caller while the
// remote sizes are requested; later calls reuse them until finalize().
bool EmbeddedMapManager::StartEmbeddedMapDownload(EmbeddedMapStatusCallback statusCallback,
                                                  NetworkCallback networkCallback, void* user) {
  if (!initialized_) return false;
  // A check still running owns the items until it ends.
  joinUpdateCheck();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!updateCheckDone_) return false;
  }
  EmbeddedMapDownloader* d = downloader_.get();
  if (!d) return false;
  // Set only after all sizes were obtained, so a failed query is repeated on the next call.
  if (!sizesPrepared_) {
    if (!d->queryDownloadSizes()) {
      QEL_LOG_LOCATED("fail to get remote server's db file size!");
      if (statusCallback) statusCallback(EmbeddedMapDownloader::kStatusFailed, 0, 0, user);
      if (networkCallback) networkCallback(1, 4, nullptr, 0, 0, false, user);
      return false;
    }
    auto layers = config_ ? config_->getLayerConfiguration() : nullptr;
    d->expectedTotal_ = 0;
    d->itemsPending_ = 0;
    for (size_t i = 0; layers && i < layers->getLayerCount(); ++i) {
      const LayerInfo& layer = layers->getLayerAt(i);
      if (!(layer.getFlags() & kLayerOffline)) continue;
      DownloadItem* item = d->findDownloadItem(layer.getId());
      if (!item) continue;
      if (item->state != DownloadItem::kInstalled) ++d->itemsPending_;
      // Installed layers count too, because the check adds their file sizes to totalDownloaded_.
      // With 400 bytes installed and 600 missing, progress starts at 400 of 1000.
      d->expectedTotal_ += item->size;
    }
    state_->totalDownloadSize.store(d->expectedOrUnknown(), std::memory_order_release);
    sizesPrepared_ = true;
  }
  return d->StartDownload(statusCallback, networkCallback_, user);
}

// Waits for the worker; a pass cut short reports that it was stopped before this returns.
void EmbeddedMapManager::stopDownload() {
  if (downloader_) downloader_->stop(true);
}

void EmbeddedMapManager::deleteEmbeddedMap() {
  if (!initialized_) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!updateCheckDone_) return;
  }
  // Stopped without a stop report and before the lock is taken: the worker's hook needs mutex_, so
  // joining it under the lock would deadlock.
  if (downloader_) downloader_->stop(false);
  std::lock_guard<std::mutex> lock(mutex_);
  DeleteLocalDBsLocked();
}

// Removes only files with engine names, then runs the check so that items and counters match the
// emptied folder. The caller holds mutex_ and has stopped the pass.
void EmbeddedMapManager::DeleteLocalDBsLocked() {
  bool ok = true;
  for (const std::string& name : listFiles())
    if (isEngineMapFileName(name)) ok = removeFile((directory_ + "/" + name).c_str()) && ok;
  if (!ok) QEL_LOG_LOCATED("fail to delete files in [%s]", directory_.c_str());
  if (!CheckStatusOfLocalDBsLocked()) QEL_LOG_LOCATED("CheckStatusOfLocalDBs() failed");
  state_->available.store(false, std::memory_order_release);
}

bool EmbeddedMapManager::loadLocalDBs() {
  std::lock_guard<std::mutex> lock(mutex_);
  return LoadLocalDBsLocked();
}

// The map becomes available only if each offline layer's current file opens. With no offline layer
// at all the result is true and the version is empty. The caller holds mutex_.
bool EmbeddedMapManager::LoadLocalDBsLocked() {
  auto layers = config_ ? config_->getLayerConfiguration() : nullptr;
  if (!layers) {
    QEL_LOG_LOCATED("LayerConfigManager is not initialized!");
    state_->available.store(false, std::memory_order_release);
    return false;
  }
  version_.clear();
  const std::string identifier = config_->getLoaderOptions().identifier;
  std::set<uint32_t> opened;
  for (size_t i = 0; i < layers->getLayerCount(); ++i) {
    const LayerInfo& layer = layers->getLayerAt(i);
    if (!(layer.getFlags() & kLayerOffline)) continue;
    // Exactly the current version's file, whatever else the folder holds.
    const std::string path =
        directory_ + "/" + embeddedMapBaseName(embeddedMapPrefix(layer.getId(), identifier), layer.getDbUri()) + ".db";
    if (!ConfigurationUtil::isPathInside(directory_, path) || !fileExists(path.c_str())) continue;
    // A reader from an earlier load is reused; open() returns at once if it already has this path
    // open.
    auto& db = databases_[layer.getId()];
    if (!db) db = std::make_unique<EmbeddedMapDB>(layer.getId());
    if (!db->open(path)) {
      QEL_LOG_LOCATED("%s initialize failed!", path.c_str());
      state_->available.store(false, std::memory_order_release);
      return false;
    }
    opened.insert(layer.getId());
    const std::string tag = db->versionTag();
    // The greatest tag in text order becomes the map's version: "2401" and "2405" give "2405".
    if (version_ < tag) version_ = tag;
  }
  for (size_t i = 0; i < layers->getLayerCount(); ++i) {
    const LayerInfo& layer = layers->getLayerAt(i);
    // Catches layers skipped above because their file is missing. Databases opened by then stay
    // open, and only the availability is withdrawn.
    if ((layer.getFlags() & kLayerOffline) && !opened.count(layer.getId())) {
      state_->available.store(false, std::memory_order_release);
      return false;
    }
  }
  state_->available.store(true, std::memory_order_release);
  state_->setLocalVersion(version_);
  return true;
}

// Runs on the download worker at the end of a pass, before the host gets the final status.
void EmbeddedMapManager::onDBUpdateComplete(bool ok, void* owner) {
  auto* self = static_cast<EmbeddedMapManager*>(owner);
  std::lock_guard<std::mutex> lock(self->mutex_);
  if (ok) {
    // The new file can have the same path as the open one. Without this close, open() would return
    // at once and reads would go on from the replaced file.
    for (auto& entry : self->databases_) entry.second->close();
    if (!self->LoadLocalDBsLocked()) QEL_LOG_LOCATED("Embedded mode is not available");
  } else if (!self->CheckStatusOfLocalDBsLocked()) {
    QEL_LOG_LOCATED("Embedded mode is in invalid status");
  }
}

// The readers stay in the map, so reads give -1 until the next load reopens them. The published
// availability is not changed.
void EmbeddedMapManager::closeLocalDBs() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& entry : databases_) entry.second->close();
}

// With available false both flags are cleared and the result is false. Otherwise continuous can
// only raise its flag; passing false leaves an earlier true in place.
bool EmbeddedMapManager::setLocalDBsLockedStatus(bool available, bool continuous) {
  EmbeddedMapDownloader* d = downloader_.get();
  if (!d) return false;
  if (!available) {
    d->updateAvailable_ = false;
    d->continuousDownloadAvailable_ = false;
    d->publishState();
    return false;
  }
  if (continuous) d->continuousDownloadAvailable_ = true;
  d->updateAvailable_ = true;
  d->publishState();
  return true;
}

// Changes the published flag only; no database is opened or closed.
bool EmbeddedMapManager::setAvailable(bool available) {
  if (!state_) return false;
  state_->available.store(available, std::memory_order_release);
  return true;
}

bool EmbeddedMapManager::setUpdateAvailable(bool available) {
  if (!downloader_) return false;
  downloader_->updateAvailable_ = available;
  downloader_->publishState();
  return true;
}

void EmbeddedMapManager::setNetworkCallback(NetworkCallback callback) { networkCallback_ = callback; }

// Gives -1 both for a layer never loaded and for a closed database. The lock is held through the
// read, so the completion hook cannot close the database halfway, and a running check makes the
// caller wait.
int EmbeddedMapManager::readOfflineTile(uint32_t layerId, const TileID& tile, std::vector<uint8_t>& out) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = databases_.find(layerId);
  if (it == databases_.end()) return -1;
  return it->second->read(tile, out);
}

}  // namespace qel
