// The engine-wide offline map: which of its database files lie on this device,
// their update check and download, the opened databases and the shared state.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "MapEngine/EmbeddedMap/EmbeddedMapDownloader.h"
#include "qel/NetworkCallback.h"
#include "MapEngine/Tile/TileID.h"

namespace qel {

class ConfigurationData;
// Only declared here, while databases_ owns objects of it through unique_ptr, so the constructor
// and destructor must be defined where the full type is known.
class EmbeddedMapDB;
class EmbeddedMapState;

class EmbeddedMapManager {
 public:
  static EmbeddedMapManager* createInstance();
  static EmbeddedMapManager* getInstance();
  static void destroyInstance();

  EmbeddedMapManager();
  ~EmbeddedMapManager();
  EmbeddedMapManager(const EmbeddedMapManager&) = delete;
  EmbeddedMapManager& operator=(const EmbeddedMapManager&) = delete;

  bool Initialize(const std::shared_ptr<ConfigurationData>& config);
  void finalize();
  bool checkNewEmbeddedMap(EmbeddedMapStatusCallback callback, void* user);
  bool StartEmbeddedMapDownload(EmbeddedMapStatusCallback statusCallback, NetworkCallback networkCallback,
                                void* user);
  void stopDownload();
  void deleteEmbeddedMap();
  bool loadLocalDBs();
  bool CheckStatusOfLocalDBsLocked();
  bool LoadLocalDBsLocked();
  void DeleteLocalDBsLocked();
  void closeLocalDBs();
  bool setLocalDBsLockedStatus(bool available, bool continuous);
  bool setAvailable(bool available);
  bool setUpdateAvailable(bool available);
  void setNetworkCallback(NetworkCallback callback);
  // 0 found, 2 not found, -1 no open database of the layer.
  int readOfflineTile(uint32_t layerId, const TileID& tile, std::vector<uint8_t>& out);
  static void onDBUpdateComplete(bool ok, void* manager);

  // Hands out a shared owner, so a host that keeps the result can go on reading the state after
  // this manager is destroyed.
  std::shared_ptr<EmbeddedMapState> getState() const { return state_; }
  bool isInitialized() const { return initialized_; }
  // Not recursive: a caller that holds it must not call anything that locks it again on the same
  // thread.
  std::mutex& mutex() { return mutex_; }
  // Ownership stays here; the pointer is null while no downloader exists and dangles once
  // downloader_ is replaced or reset.
  EmbeddedMapDownloader* downloader() const { return downloader_.get(); }

 private:
  // Names of the directory's plain files.
  std::vector<std::string> listFiles() const;
  void joinUpdateCheck();

  bool initialized_ = false;
  std::map<uint32_t, std::unique_ptr<EmbeddedMapDB>> databases_;
  std::unique_ptr<EmbeddedMapDownloader> downloader_;
  std::string directory_;
  std::string version_;
  bool updateCheckDone_ = false;
  bool sizesPrepared_ = false;
  // Destroying a std::thread that is still joinable ends the process, so it has to be joined
  // before this pointer is reset.
  std::unique_ptr<std::thread> updateCheckThread_;
  std::shared_ptr<EmbeddedMapState> state_;
  std::shared_ptr<ConfigurationData> config_;
  // Members are destroyed in reverse order, so this mutex goes before the thread and the databases
  // above it; nothing may lock it by then.
  std::mutex mutex_;
  NetworkCallback networkCallback_ = nullptr;
};

}  // namespace qel
