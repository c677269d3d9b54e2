// Turns "layer L needs tile T" into tile bytes on the thread "TileStreaming":
// tile disk cache, offline map or HTTP, inflation, retries, and the disk
// cache's checkpoints and size trimming.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "qel/NetworkCallback.h"
#include "MapEngine/Tile/TileStreamingRequest.h"

namespace qel {

class ConfigurationData;
class DelayedMessageQueue;
class HttpClient;
class LayerConfiguration;
class TileDiskCache;

class TileStreamingManager {
 public:
  // Message types of the streaming queue.
  enum : int {
    kMsgRequest = 100,
    kMsgPerform = 101,
    kMsgCheckpoint = 200,
    kMsgLimitChanged = 201,
    kMsgTrim = 202,
    kMsgFlushAccessTimes = 203,
    kMsgHostName = 300,
  };
  static constexpr int64_t kCheckpointIntervalMs = 5000;
  static constexpr int64_t kTrimIntervalMs = 60001;
  static constexpr uint32_t kTrimRetryDelayMs = 5000;
  // Cache hits note their access; the noted times are written together this long after
  // the first of them (engine clock).
  static constexpr uint32_t kAccessFlushDelayMs = 1000;
  static constexpr int64_t kTrimBudgetMs = 250;

  static TileStreamingManager* createInstance();
  static TileStreamingManager* getInstance();
  static void destroyInstance();

  TileStreamingManager();
  ~TileStreamingManager();
  TileStreamingManager(const TileStreamingManager&) = delete;
  TileStreamingManager& operator=(const TileStreamingManager&) = delete;

  bool start(const std::shared_ptr<ConfigurationData>& configuration);
  // Requests still queued end with the cancelled code.
  bool stop();
  bool isStarted() const;

  bool requestTile(std::shared_ptr<TileStreamingRequest> request);
  bool postCacheMaintenance();
  bool postCacheLimitChanged();
  // Only a plain host name is accepted (no '/', '@', '%', ':', spaces or controls).
  bool setAlternateHostName(uint32_t layerId, std::string&& host);
  void setNetworkCallback(NetworkCallback callback, void* user);
  // True once the streaming thread has handled every message due by the engine
  // clock and no transfer runs; false after timeoutMs or when not started. The
  // caller must not stop the manager meanwhile.
  bool waitUntilIdle(uint32_t timeoutMs);

  // A host name fit to replace the host of a tile URL.
  static bool isPlainHostName(const std::string& host);

 private:
  class HttpTileRequest;
  friend class HttpTileRequest;

  struct UrlEntry {
    std::string tmpl;
    bool image = false;
  };

  void streamingThread();
  void performTransfers(bool* trimPending);
  void trimCheck(bool* trimPending);
  void replaceHost(uint32_t layerId, std::string&& host);

  void dispatchRequest(const std::shared_ptr<TileStreamingRequest>& request);
  void loadTile(const std::shared_ptr<TileStreamingRequest>& request);
  void readOfflineTile(const std::shared_ptr<TileStreamingRequest>& request);
  void inflateTile(const std::shared_ptr<TileStreamingRequest>& request, TileBytes&& bytes);
  void reportTileError(const std::shared_ptr<TileStreamingRequest>& request, int32_t code);
  std::pair<std::string, int32_t> buildTileUrl(const TileStreamingRequest& request) const;
  TileDiskCache* findDiskCache(uint32_t layerId) const;
  bool post(int type, uint32_t delayMs);

  mutable std::mutex queueMutex_;  // guards queue_ against posts racing start and stop
  std::unique_ptr<DelayedMessageQueue> queue_;
  std::thread thread_;
  std::unique_ptr<HttpClient> httpClient_;
  std::shared_ptr<ConfigurationData> configuration_;
  std::shared_ptr<LayerConfiguration> layers_;
  std::map<uint32_t, UrlEntry> tileUrlTable_;
  int32_t runningTransfers_ = 0;
  int64_t lastCheckpointMs_ = 0;
  int64_t lastTrimMs_ = 0;
  bool accessFlushPosted_ = false;  // streaming thread only
  std::atomic<NetworkCallback> networkCallback_{nullptr};
  std::atomic<void*> networkUser_{nullptr};
};

}  // namespace qel
