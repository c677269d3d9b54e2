// The process-wide 3D landmark model manager with its threads "ModelData" and
// the HTTP dispatcher. This form runs the threads and keeps the settings; the
// landmark subsystem adds the model database, cache and downloads.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "MapEngine/MapViewEngine/ServiceThread.h"

namespace qel {

class ConfigurationData;

class ModelDataManager {
 public:
  enum MessageType : int { kSetMaxCacheSize = 1 };

  static ModelDataManager* createInstance();
  static ModelDataManager* getInstance();
  static void destroyInstance();

  ModelDataManager();
  ~ModelDataManager();
  ModelDataManager(const ModelDataManager&) = delete;
  ModelDataManager& operator=(const ModelDataManager&) = delete;

  bool initialize(const std::shared_ptr<ConfigurationData>& configuration);
  // Posts the new memory limit to the model worker (kept even without one).
  void setMaxCacheSize(uint64_t bytes);
  uint64_t getMaxCacheSize() const { return maxCacheSize.load(); }
  void finalize();
  bool isRunning() const { return worker.isRunning(); }

 private:
  std::mutex mutex;
  std::shared_ptr<ConfigurationData> configuration;
  std::atomic<uint64_t> maxCacheSize{104857600};
  ServiceThread worker;
  ServiceThread dispatcher;
};

}  // namespace qel
