#include "MapEngine/Landmark/ModelDataManager.h"

namespace qel {

namespace {
std::atomic<ModelDataManager*> gInstance{nullptr};
}  // namespace

ModelDataManager* ModelDataManager::createInstance() {
  if (!gInstance.load()) gInstance.store(new ModelDataManager());
  return gInstance.load();
}

ModelDataManager* ModelDataManager::getInstance() { return gInstance.load(); }

void ModelDataManager::destroyInstance() { delete gInstance.exchange(nullptr); }

ModelDataManager::ModelDataManager() = default;

ModelDataManager::~ModelDataManager() { finalize(); }

bool ModelDataManager::initialize(const std::shared_ptr<ConfigurationData>& config) {
  std::lock_guard<std::mutex> lock(mutex);
  configuration = config;
  worker.start("ModelData", 2, nullptr);
  dispatcher.start("ModelHttp", 2, nullptr);
  return true;
}

void ModelDataManager::setMaxCacheSize(uint64_t bytes) {
  maxCacheSize.store(bytes);
  worker.post(kSetMaxCacheSize, 0, 0);
}

void ModelDataManager::finalize() {
  std::lock_guard<std::mutex> lock(mutex);
  dispatcher.stop();
  worker.stop();
  configuration.reset();
}

}  // namespace qel
