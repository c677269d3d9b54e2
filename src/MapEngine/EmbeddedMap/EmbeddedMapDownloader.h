// Fetches the offline map's per-layer database files as whole, resumable
// files on the thread "EmbeddedMapDownloader", then installs them.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "MapEngine/EmbeddedMap/DownloadItem.h"
#include "qel/NetworkCallback.h"

namespace qel {

class ConfigurationData;
class EmbeddedMapState;

// Host status callback of the offline map: (code 300..305, a, b, user).
using EmbeddedMapStatusCallback = bool (*)(int code, unsigned long a, unsigned long b, void* user);

class EmbeddedMapDownloader {
 public:
  enum : int {
    kStatusStarted = 300,
    kStatusStopped = 301,
    kStatusProgress = 302,
    kStatusFinished = 303,
    kStatusFailed = 304,
    kStatusChecked = 305,
  };
  static constexpr int64_t kReportIntervalMs = 300;
  // A transfer that moves no byte for this long is given up.
  static constexpr int64_t kStallMs = 5000;
  static constexpr long kConnectTimeoutMs = 8000;

  using CompletionHook = void (*)(bool ok, void* owner);

  EmbeddedMapDownloader(std::shared_ptr<ConfigurationData> config, std::shared_ptr<EmbeddedMapState> state,
                        CompletionHook completionHook, void* owner);
  ~EmbeddedMapDownloader();
  EmbeddedMapDownloader(const EmbeddedMapDownloader&) = delete;
  EmbeddedMapDownloader& operator=(const EmbeddedMapDownloader&) = delete;

  bool InitializeDownloadItems();
  bool AddDownloadItem(uint32_t layerId, std::unique_ptr<DownloadItem> item);
  DownloadItem* findDownloadItem(uint32_t layerId) const;
  // {ok, size} of one URL (a HEAD request).
  std::pair<bool, int64_t> GetDownloadFileSize(CURL* handle, const std::string& url);
  bool queryDownloadSizes();
  bool StartDownload(EmbeddedMapStatusCallback statusCallback, NetworkCallback networkCallback, void* user);
  void stop(bool reportStop);
  void publishState();

  const std::string& directory() const { return directory_; }
  bool isRunning() const { return running_.load(); }

 private:
  friend class EmbeddedMapManager;

  struct CurlDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
  };

  void MapDownloadingThread();
  bool DownloadCurrentItem();
  // timeoutMs as CurlHandleOptions::timeoutMs; maxBodyBytes 0: no body expected.
  void setCommonOptions(CURL* h, const std::string& url, long timeoutMs, int64_t maxBodyBytes);
  bool verifyDownloadedFile(const DownloadItem& item);
  void report(int code, int64_t a, int64_t b);
  void reportNetwork(signed char status, const char* url, int64_t bytes);
  int64_t expectedOrUnknown() const;

  static int DownloadProgress(void* user, curl_off_t, curl_off_t now, curl_off_t, curl_off_t);
  static size_t writeToFile(char* data, size_t size, size_t count, void* user);
  static size_t onHeader(char* line, size_t size, size_t count, void* user);

  int64_t lastReportMs_ = 0;
  int64_t transferStartMs_ = 0;
  int64_t lastByteMs_ = 0;
  std::vector<std::string> filesToRemove_;
  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> reportStop_{false};
  std::unique_ptr<CURL, CurlDeleter> curl_;
  std::unique_ptr<std::thread> thread_;
  std::atomic<bool> running_{false};
  // Also set by the host (through the manager) while a pass may be running.
  std::atomic<bool> updateAvailable_{false};
  std::atomic<bool> continuousDownloadAvailable_{false};
  int32_t itemsDownloaded_ = 0;
  int32_t itemsPending_ = 0;
  int64_t totalDownloaded_ = 0;
  int64_t expectedTotal_ = 0;
  NetworkCallback networkCallback_ = nullptr;
  EmbeddedMapStatusCallback statusCallback_ = nullptr;
  void* user_ = nullptr;
  CompletionHook completionHook_;
  void* owner_;
  std::map<uint32_t, std::unique_ptr<DownloadItem>> items_;
  DownloadItem* currentItem_ = nullptr;
  std::string directory_;
  std::shared_ptr<EmbeddedMapState> state_;
  std::shared_ptr<ConfigurationData> config_;

  // Per transfer: the file being written and what the reply said about itself.
  struct Transfer;
  Transfer* transfer_ = nullptr;
};

// "layer_<id>_<identifier>" and "<prefix>_<stem of the dbUri's file name>".
std::string embeddedMapPrefix(uint32_t layerId, const std::string& identifier);
std::string embeddedMapBaseName(const std::string& prefix, const std::string& dbUri);
// Names of the engine's own offline map files: "layer_<digits>_..." ending in ".db" or ".download".
bool isEngineMapFileName(const std::string& name);

}  // namespace qel
