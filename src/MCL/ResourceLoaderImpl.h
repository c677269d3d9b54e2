// Downloads the resource package files the host chose, as one batch, and
// reports the batch to a listener. Runs on the serial task thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "MCL/util/ExecutionTask.h"

namespace qel {

class ConfigurationData;
class MultiResourceDownloader;
class ResourceDownloadCallback;
class ResourceItem;
class ResourceLoaderListener;

class ResourceLoaderImpl : public ExecutionTask {
 public:
  // Creation flags.
  enum : uint32_t {
    kNoRetries = 0x01,
    kNoProgress = 0x02,
  };

  static std::shared_ptr<ResourceLoaderImpl> create(std::shared_ptr<ConfigurationData> configuration,
                                                    uint32_t flags);
  ResourceLoaderImpl(std::shared_ptr<ConfigurationData> configuration, uint32_t flags);
  ~ResourceLoaderImpl() override;

  // Both set before the task is posted.
  void setListener(std::shared_ptr<ResourceLoaderListener> listener);
  void addItem(const std::shared_ptr<ResourceItem>& item);

  void run() override;
  void cancel() override;

 private:
  enum State { kIdle = 0, kRunning = 1, kDone = 2 };

  int32_t mState = kIdle;
  std::thread::id mRunThread;
  std::mutex mMutex;
  std::condition_variable mCondition;
  std::unique_ptr<MultiResourceDownloader> mDownloader;
  std::shared_ptr<ResourceDownloadCallback> mCallback;
};

}  // namespace qel
