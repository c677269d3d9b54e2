// Forwards a resource downloader's batch and per-file events to the resource
// loader's listener.
#pragma once

#include <memory>

#include "MCL/util/DownloadCallback.h"
#include "MCL/util/MultiDownloadCallback.h"

namespace qel {

class ResourceLoaderListener;

class ResourceDownloadCallback : public MultiDownloadCallback, public DownloadCallback {
 public:
  ResourceDownloadCallback() = default;
  ~ResourceDownloadCallback() override = default;

  // Replaces the pointer without a lock, so it has to be called before the load can deliver events
  // from the task thread; an empty pointer turns forwarding off.
  void setListener(std::shared_ptr<ResourceLoaderListener> listener) { mListener = std::move(listener); }

  void onStarted() override;
  void onProgress(uint32_t finishedFiles, uint32_t addedFiles, uint64_t receivedBytes,
                  uint64_t expectedBytes) override;
  void onSuccess() override;
  void onError(int32_t code) override;
  void onFinished() override;
  void downloadSuccess(const std::string& url, uint64_t bytesReceived) override;
  void downloadError(const std::string& url, uint64_t bytesReceived, int32_t code) override;

 private:
  // Shared ownership keeps the listener alive as long as this callback holds it, even if the host
  // drops its own pointer.
  std::shared_ptr<ResourceLoaderListener> mListener;
};

}  // namespace qel
