#include "MapEngine/Traffic/TrafficDownloader.h"

#include "MCL/parser/ConfigurationData.h"

namespace qel {

namespace {
std::atomic<TrafficDownloader*> gInstance{nullptr};
}  // namespace

TrafficDownloader* TrafficDownloader::getInstance() { return gInstance.load(); }

TrafficDownloader* TrafficDownloader::createInstance() {
  if (!gInstance.load()) gInstance.store(new TrafficDownloader());
  return gInstance.load();
}

void TrafficDownloader::destroyInstance() { delete gInstance.exchange(nullptr); }

TrafficDownloader::TrafficDownloader() = default;

TrafficDownloader::~TrafficDownloader() { thread.stop(); }

void TrafficDownloader::start(const std::shared_ptr<ConfigurationData>& config) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    configuration = config;
  }
  thread.start("TrafficDownloader", 2, nullptr);
}

void TrafficDownloader::cancelPendingRequests() {
  thread.removeMessagesOfType(kDownloadAccident);
  thread.removeMessagesOfType(kDownloadCctv);
  thread.post(kCancel, 0, 0);
}

void TrafficDownloader::setConfiguration(const std::shared_ptr<ConfigurationData>& config) {
  std::lock_guard<std::mutex> lock(mutex);
  configuration = config;
}

void TrafficDownloader::setNetworkCallback(NetworkCallback callback, void* user) {
  networkCallback.store(callback);
  networkUser.store(user);
}

std::shared_ptr<ConfigurationData> TrafficDownloader::getConfiguration() const {
  std::lock_guard<std::mutex> lock(mutex);
  return configuration;
}

}  // namespace qel
