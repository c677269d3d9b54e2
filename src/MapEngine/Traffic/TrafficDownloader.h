// The one engine-wide fetcher of the live traffic feeds (congestion stream,
// CCTV list, accident list). Its thread "TrafficDownloader" drives its own
// HTTP client from its own delayed message queue. A feed is polled only while
// it has listeners: every 300000 ms after an answer of the server, 5000 ms
// after a failed transfer, with If-Modified-Since so unchanged data costs a 304.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "MapEngine/Traffic/TrafficFeedCallbacks.h"
#include "base/httpclient/BodyBuffer.h"
#include "qel/NetworkCallback.h"

namespace qel {

class ConfigurationData;
class DelayedMessageQueue;
class HttpRequest;

class TrafficDownloader : public AccidentDataCallback, public CctvDataCallback, public TrafficDataCallback {
 public:
  // Messages of the downloader's thread.
  enum MessageType : int { kAddRequest = 100, kCancelRequest = 101, kRunAgain = 102 };
  static constexpr uint32_t kRefreshDelayMs = 300000;
  static constexpr uint32_t kRetryDelayMs = 5000;
  // Application property that lets feeds use plain-http addresses.
  static constexpr const char* kAllowPlainHttpProperty = "trafficAllowPlainHttp";

  static TrafficDownloader* getInstance();
  static TrafficDownloader* createInstance();
  // Stops the thread and clears the process-wide pointer.
  static void destroyInstance();

  TrafficDownloader();
  ~TrafficDownloader() override;
  TrafficDownloader(const TrafficDownloader&) = delete;
  TrafficDownloader& operator=(const TrafficDownloader&) = delete;

  void start(const std::shared_ptr<ConfigurationData>& configuration);
  void setConfiguration(const std::shared_ptr<ConfigurationData>& configuration);
  void cancelPendingRequests();
  void setNetworkCallback(NetworkCallback callback, void* user);
  std::shared_ptr<ConfigurationData> getConfiguration() const;
  bool isRunning() const;

  void addTrafficListener(const std::shared_ptr<ITrafficDownloaderCallback>& listener);
  void removeTrafficListener(const std::shared_ptr<ITrafficDownloaderCallback>& listener);
  std::shared_ptr<TrafficData> getTrafficData() const;
  void addCctvListener(const std::shared_ptr<ICctvDownloaderCallback>& listener);
  void removeCctvListener(const std::shared_ptr<ICctvDownloaderCallback>& listener);
  std::shared_ptr<const CctvDataMap> getCctvData() const;
  void addAccidentListener(const std::shared_ptr<IAccidentDownloaderCallback>& listener);
  void removeAccidentListener(const std::shared_ptr<IAccidentDownloaderCallback>& listener);
  std::shared_ptr<const AccidentDataMap> getAccidentData() const;

  bool hasTrafficListener(const std::shared_ptr<ITrafficDownloaderCallback>& listener) const;
  bool hasCctvListener(const std::shared_ptr<ICctvDownloaderCallback>& listener) const;
  bool hasAccidentListener(const std::shared_ptr<IAccidentDownloaderCallback>& listener) const;

  // Most body bytes a feed may send (decoded), for the requests made from now
  // on; the HTTP client's default until changed.
  void setMaxBodyBytes(int64_t bytes);

  // Lets the thread look at its queue again, for instance after the engine
  // clock was moved past a scheduled poll.
  void wake();
  // True once the thread has handled every message due by the engine clock and
  // no transfer runs; false after timeoutMs or when not started. The caller
  // must not stop the downloader meanwhile.
  bool waitUntilIdle(uint32_t timeoutMs);

  void onRequestFinished(AccidentDataRequest* request) override;
  void onReportSuccess(AccidentDataRequest* request, const std::string& url, unsigned long bytes) override;
  void onReportError(AccidentDataRequest* request, const std::string& url, unsigned long bytes, int error) override;
  void onRequestFinished(CctvDataRequest* request) override;
  void onReportSuccess(CctvDataRequest* request, const std::string& url, unsigned long bytes) override;
  void onReportError(CctvDataRequest* request, const std::string& url, unsigned long bytes, int error) override;
  void onRequestFinished(TrafficDataRequest* request) override;
  void onReportSuccess(TrafficDataRequest* request, const std::string& url, unsigned long bytes) override;
  void onReportError(TrafficDataRequest* request, const std::string& url, unsigned long bytes, int error) override;

 private:
  enum Feed { kCongestion = 0, kCctv = 1, kAccident = 2, kFeedCount = 3 };

  struct FeedState {
    int64_t lastModified = 0;
    std::string lastUrl;
    HttpRequest* pending = nullptr;  // one reference
  };

  void threadBody();
  // The feed's URL from the configuration, or empty when it has none (or an
  // address that may not be used). Mutex held.
  std::string feedUrl(Feed feed);
  HttpRequest* createRequest(Feed feed);
  void scheduleRequest(Feed feed, uint32_t delayMs);
  void cancelPending(Feed feed);
  // Chooses the delivery and the next poll of a finished request; mutex held.
  // False when the request is not the feed's pending one.
  bool finishRequest(Feed feed, HttpRequest* request, bool hasData, int64_t fileTime);
  void report(bool success, short kind, const std::string& url, unsigned long bytes);

  mutable std::mutex mutex;
  std::shared_ptr<ConfigurationData> configuration;
  FeedState feeds[kFeedCount];
  int64_t maxBodyBytes = kDefaultMaxBodyBytes;
  std::shared_ptr<TrafficData> lastTrafficData;
  std::shared_ptr<const CctvDataMap> lastCctvData;
  std::shared_ptr<const AccidentDataMap> lastAccidentData;
  std::vector<std::shared_ptr<ITrafficDownloaderCallback>> trafficListeners;
  std::vector<std::shared_ptr<ICctvDownloaderCallback>> cctvListeners;
  std::vector<std::shared_ptr<IAccidentDownloaderCallback>> accidentListeners;
  NetworkCallback networkCallback = nullptr;
  void* networkUser = nullptr;
  std::unique_ptr<DelayedMessageQueue> queue;
  std::unique_ptr<std::thread> thread;
};

}  // namespace qel
