// The process-wide landmark model service: requests for (model id, texture
// index) are answered on the thread "ModelData" from a memory cache of 20
// models, from the packaged model database, or (without a database) by a
// download through the model HTTP cache. Inactive when neither is set up.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>

namespace qel {

class ConfigurationData;
class DelayedMessageQueue;
class ModelData;
class ModelDiskCacheInterface;
class ModelWorkQueue;
struct ModelDataRequest;
struct ModelHttpResponse;
namespace http {
class DiskCacheStore;
}

class ModelDataManager {
 public:
  enum MessageType : int { kRequest = 1, kDownloaded = 2 };
  static constexpr size_t kMemoryCacheCount = 20;

  static ModelDataManager* createInstance();
  static ModelDataManager* getInstance();
  static void destroyInstance();

  ModelDataManager();
  ~ModelDataManager();
  ModelDataManager(const ModelDataManager&) = delete;
  ModelDataManager& operator=(const ModelDataManager&) = delete;

  // Chooses database or download mode and starts the worker; false when the
  // manager stays inactive. Only on a manager that is not running.
  bool initialize(const std::shared_ptr<ConfigurationData>& configuration);
  void finalize();
  // Any thread: queued for the worker; dropped without a callback while inactive.
  void enqueue(std::shared_ptr<ModelDataRequest> request);
  // Download mode: the HTTP cache's size limit, set on the dispatcher thread.
  void setMaxCacheSize(uint64_t bytes);

  // Running: the worker has a queue (the model layer exists only then).
  bool hasQueue() const;
  bool isRunning() const { return hasQueue(); }
  bool isDownloadMode() const { return workQueue != nullptr; }
  size_t memoryCacheSize() const { return recency.size(); }
  const std::string& getUrlBase() const { return urlBase; }
  int64_t getMaxAge() const { return maxAge; }

 private:
  using Key = std::pair<std::string, int32_t>;
  struct KeyHash {
    size_t operator()(const Key& key) const {
      return std::hash<std::string>()(key.first) * 31u + std::hash<int32_t>()(key.second);
    }
  };
  using Entry = std::pair<Key, std::shared_ptr<ModelData>>;

  void workerThread();
  void handleRequest(const std::shared_ptr<ModelDataRequest>& request);
  void handleDownload(const std::shared_ptr<ModelHttpResponse>& answer);
  std::shared_ptr<ModelData> lookup(const Key& key);
  void insert(const Key& key, const std::shared_ptr<ModelData>& model);
  static void finish(const std::shared_ptr<ModelDataRequest>& request, std::shared_ptr<ModelData> model);

  mutable std::mutex stateMutex;  // guards queue against enqueue while (de)initialising
  std::thread worker;
  std::unique_ptr<ModelDiskCacheInterface> database;
  std::unique_ptr<DelayedMessageQueue> queue;
  std::list<Entry> recency;  // most recently used first
  std::unordered_map<Key, std::list<Entry>::iterator, KeyHash> index;
  std::unique_ptr<http::DiskCacheStore> httpCache;
  std::unique_ptr<ModelWorkQueue> workQueue;
  std::string urlBase;
  bool verifyPeer = true;
  bool verifyHost = true;
  std::string caFile;
  int64_t maxAge = -1;
};

}  // namespace qel
