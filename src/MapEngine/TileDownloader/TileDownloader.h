// The engine of every bulk download: thread "TileDownloader" builds the tile
// list, skips tiles the cache holds fresh, requests the others and hands the
// replies to a writer, reporting 200 to 203 through its notifier.
#pragma once

#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "MapEngine/TileDownloader/TileDownloadItem.h"

namespace qel {

class ConfigurationData;
class DelayedMessageQueue;
class HttpClient;
class TileDownloaderErrorNotifier;
class TileDownloaderNotifier;
class TileListGenerator;
class TileRequestHandle;
class TileWriter;
struct TileNetworkNotifier;

class TileDownloader {
 public:
  enum : int { kMsgStart = 1, kMsgSend = 2, kMsgPerform = 3, kMsgFinished = 4, kMsgFailed = 5 };
  static constexpr int kBatchSize = 6;
  static constexpr uint32_t kPauseMs = 5000;

  TileDownloader(std::shared_ptr<ConfigurationData> config, std::shared_ptr<TileDownloaderNotifier> notifier,
                 std::shared_ptr<TileListGenerator> generator, std::shared_ptr<TileWriter> writer);
  virtual ~TileDownloader();
  TileDownloader(const TileDownloader&) = delete;
  TileDownloader& operator=(const TileDownloader&) = delete;

  // Set by the owner before start.
  void setErrorNotifier(std::shared_ptr<TileDownloaderErrorNotifier> notifier) { errorNotifier_ = std::move(notifier); }
  void setNetworkNotifier(std::shared_ptr<TileNetworkNotifier> notifier) { networkNotifier_ = std::move(notifier); }
  void setThrottled(bool on) { throttled_ = on; }
  void setContinueOnError(bool on) { continueOnError_ = on; }

  void start();
  // Joins the thread; a download stopped before its end reports neither 202 nor 203.
  void stop();
  bool isStarted() const { return thread_ != nullptr; }

  const std::shared_ptr<ConfigurationData>& configuration() const { return config_; }

 private:
  friend class TileRequestHandle;

  void run();
  void sendBatch(int32_t outstanding);
  // One HTTP cycle, then exactly one next message.
  void perform(int32_t* outstanding);
  void onRequestComplete(TileRequestHandle* request, bool ok, int32_t status);
  void onRequestReport(bool ok, const std::string& url, int64_t contentLength);
  void finish(bool failed);

  std::shared_ptr<ConfigurationData> config_;
  std::shared_ptr<TileDownloaderNotifier> notifier_;
  std::shared_ptr<TileListGenerator> generator_;
  std::shared_ptr<TileWriter> writer_;
  bool stopRequested_ = false;
  bool throttled_ = false;
  bool continueOnError_ = false;
  std::unique_ptr<std::thread> thread_;
  std::unique_ptr<DelayedMessageQueue> queue_;
  uint64_t total_ = 0;
  uint64_t done_ = 0;
  std::shared_ptr<TileDownloaderErrorNotifier> errorNotifier_;
  std::shared_ptr<TileNetworkNotifier> networkNotifier_;

  // Thread state.
  std::unique_ptr<HttpClient> http_;
  std::vector<TileDownloadItem> list_;
  size_t cursor_ = 0;
};

}  // namespace qel
