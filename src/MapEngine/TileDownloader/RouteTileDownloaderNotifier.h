// Turns route download notifications into host status codes 200 to 203.
#pragma once

#include "MapEngine/TileDownloader/TileDownloaderNotifier.h"

namespace qel {

class RouteTileDownloaderNotifier : public TileDownloaderNotifier {
 public:
  RouteTileDownloaderNotifier(TileDownloadStatusCallback callback, void* user) : callback_(callback), user_(user) {}
  void notifyStarted() override { call(kTileDownloadStarted, 0, 0); }
  void notifyFinished() override { call(kTileDownloadFinished, 0, 0); }
  void notifyProgress(uint64_t done, uint64_t total) override { call(kTileDownloadProgress, done, total); }
  void notifyFailed() override { call(kTileDownloadFailed, 0, 0); }

 private:
  void call(int code, uint64_t a, uint64_t b) {
    if (callback_) callback_(code, static_cast<unsigned long>(a), static_cast<unsigned long>(b), user_);
  }
  TileDownloadStatusCallback callback_;
  void* user_;
};

}  // namespace qel
