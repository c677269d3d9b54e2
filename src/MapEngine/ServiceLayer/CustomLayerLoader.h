// Loads the data set of one custom POI layer: from its cache file when there is
// one, else downloaded once and cached. The load starts on the main task
// thread; a download runs on a thread of its own, and the rest of the load is
// posted back to the main task thread when it ends.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qel {

class BufferRequest;
class LayerInfo;
class NonTileData;
struct ServiceLayerTileFeature;

class CustomLayerLoader : public std::enable_shared_from_this<CustomLayerLoader> {
 public:
  using Callback = std::function<void(const std::shared_ptr<NonTileData>&)>;

  CustomLayerLoader(uint32_t layerId, std::shared_ptr<ServiceLayerTileFeature> feature);
  ~CustomLayerLoader();
  CustomLayerLoader(const CustomLayerLoader&) = delete;
  CustomLayerLoader& operator=(const CustomLayerLoader&) = delete;

  void setCallback(Callback callback);
  // After this the loader finishes its current step and delivers nothing.
  void cancel();
  // Delivers the data set, or an empty one on failure, exactly once unless
  // cancelled. A loader that has to download must be held by a shared pointer:
  // the download keeps it alive. False when a data set was delivered before
  // the call returned, else true.
  bool load();
  // Waits until no loader's download thread runs: every download started
  // before the call has ended and posted its outcome. False after timeoutMs.
  static bool waitUntilDownloadsIdle(uint32_t timeoutMs);

  // Synchronous download, bounded by the shared connect time-out and low-speed
  // limit; the finished request (one reference for the caller) or null.
  BufferRequest* downloadLayerFile(const std::string& url);
  static bool writeCsvCache(const std::vector<uint8_t>& body, const std::string& path);
  static std::vector<uint8_t> readCsvCache(const std::string& path);
  static void scrambleCsvCache(uint8_t* bytes, size_t size);
  static void unscrambleCsvCache(uint8_t* bytes, size_t size);

 private:
  enum Step { kCheckCache, kDownload, kRead, kFail };
  // What load works out before its steps run.
  struct Plan {
    std::string path;
    std::string url;
    bool packaged = false;
    bool pathUsable = false;
    int32_t sourceKind = 0;
  };

  bool isCancelled() const { return cancelled.load() != 0; }
  void deliver(const std::shared_ptr<NonTileData>& data);
  // Runs the steps from step on; false when a data set was delivered.
  bool runSteps(Step step);
  void startDownload();
  // The download's outcome, back on the main task thread.
  void finishDownload(const std::shared_ptr<BufferRequest>& request);
  void joinDownloadThread();

  std::mutex mutex;
  uint32_t layerId;
  std::shared_ptr<ServiceLayerTileFeature> feature;
  std::atomic<uint8_t> cancelled{0};
  Callback callback;
  Plan plan;
  std::thread downloadThread;  // guarded by mutex
};

// The layer's "map" address followed by "." and its version, the version
// percent-encoded so that it cannot change the address's path or query.
std::string makeCustomLayerUrl(const LayerInfo& layer);

}  // namespace qel
