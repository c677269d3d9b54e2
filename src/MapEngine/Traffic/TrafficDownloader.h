// The process-wide traffic feed downloader and its thread "TrafficDownloader".
// This form runs the thread and keeps the configuration; the traffic subsystem
// adds the congestion, CCTV and accident downloads.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "MapEngine/MapViewEngine/ServiceThread.h"
#include "qel/NetworkCallback.h"

namespace qel {

class ConfigurationData;

class TrafficDownloader {
 public:
  enum MessageType : int { kDownloadAccident = 1, kDownloadCctv = 2, kCancel = 3 };

  static TrafficDownloader* getInstance();
  static TrafficDownloader* createInstance();
  // Stops the thread and clears the process-wide pointer.
  static void destroyInstance();

  TrafficDownloader();
  ~TrafficDownloader();
  TrafficDownloader(const TrafficDownloader&) = delete;
  TrafficDownloader& operator=(const TrafficDownloader&) = delete;

  // Keeps the configuration; starts the thread once.
  void start(const std::shared_ptr<ConfigurationData>& configuration);
  void cancelPendingRequests();
  void setConfiguration(const std::shared_ptr<ConfigurationData>& configuration);
  void setNetworkCallback(NetworkCallback callback, void* user);
  std::shared_ptr<ConfigurationData> getConfiguration() const;
  bool isRunning() const { return thread.isRunning(); }

 private:
  mutable std::mutex mutex;
  std::shared_ptr<ConfigurationData> configuration;
  std::atomic<NetworkCallback> networkCallback{nullptr};
  std::atomic<void*> networkUser{nullptr};
  ServiceThread thread;
};

}  // namespace qel
