// Hands failed area download replies to the host's error callback.
#pragma once

#include "MapEngine/TileDownloader/TileDownloaderErrorNotifier.h"
#include "MapEngine/TileDownloader/TileDownloaderNotifier.h"

namespace qel {

class AreaTileDownloaderErrorNotifier : public TileDownloaderErrorNotifier {
 public:
  AreaTileDownloaderErrorNotifier(TileDownloadErrorCallback callback, void* user) : callback_(callback), user_(user) {}
  void notifyError(int status, const char* url) override {
    if (callback_) callback_(status, url, user_);
  }

 private:
  TileDownloadErrorCallback callback_;
  void* user_;
};

}  // namespace qel
