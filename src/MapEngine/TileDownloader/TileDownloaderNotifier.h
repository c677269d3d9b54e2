// Start, progress, end and failure of a bulk download, on the download thread.
#pragma once

#include <cstdint>

namespace qel {

// Host callbacks of bulk downloads; each is paired with a user pointer passed back unchanged.
using TileDownloadStatusCallback = bool (*)(int code, unsigned long a, unsigned long b, void* user);
using TileDownloadErrorCallback = void (*)(int status, const char* url, void* user);

// Status codes reported to the host.
enum TileDownloadStatus : int {
  kTileDownloadStarted = 200,
  kTileDownloadProgress = 201,
  kTileDownloadFinished = 202,
  kTileDownloadFailed = 203,
};

class TileDownloaderNotifier {
 public:
  virtual ~TileDownloaderNotifier() = default;
  virtual void notifyStarted() = 0;
  virtual void notifyFinished() = 0;
  virtual void notifyProgress(uint64_t done, uint64_t total) = 0;
  virtual void notifyFailed() = 0;
};

}  // namespace qel
