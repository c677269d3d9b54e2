/*
 * Wraps one batch downloader as a task that runs at most once. The state moves from idle through
 * running to done, or straight to done when cancelled early, and a mutex guards it between the
 * task thread and cancelling threads. Items and the listener pass directly to the downloader and
 * the callback, outside that mutex.
 */
#include "MCL/ResourceLoaderImpl.h"

#include "MCL/ResourceDownloadCallback.h"
#include "MCL/util/MultiResourceDownloader.h"
#include "base/httpclient/HttpClient.h"

namespace qel {

namespace {

// Flag bits other than these two are ignored.
uint8_t downloaderOptions(uint32_t flags) {
  uint8_t options = 0;
  if (flags & ResourceLoaderImpl::kNoRetries) options |= MultiDownloader::kNoRetries;
  if (flags & ResourceLoaderImpl::kNoProgress) options |= MultiDownloader::kNoBatchProgress;
  return options;
}

}  // namespace

std::shared_ptr<ResourceLoaderImpl> ResourceLoaderImpl::create(std::shared_ptr<ConfigurationData> configuration,
                                                               uint32_t flags) {
  return std::make_shared<ResourceLoaderImpl>(std::move(configuration), flags);
}

ResourceLoaderImpl::ResourceLoaderImpl(std::shared_ptr<ConfigurationData> configuration, uint32_t flags)
    : mDownloader(std::make_unique<MultiResourceDownloader>(std::make_shared<HttpClient>(2), std::move(configuration),
                                                            downloaderOptions(flags))),
      mCallback(std::make_shared<ResourceDownloadCallback>()) {
  mDownloader->setMultiDownloadCallback(mCallback);
  mDownloader->setDownloadCallback(mCallback);
}

ResourceLoaderImpl::~ResourceLoaderImpl() = default;

void ResourceLoaderImpl::setListener(std::shared_ptr<ResourceLoaderListener> listener) {
  mCallback->setListener(std::move(listener));
}

void ResourceLoaderImpl::addItem(const std::shared_ptr<ResourceItem>& item) { mDownloader->addItem(item); }

void ResourceLoaderImpl::run() {
  {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mState != kIdle) return;
    mState = kRunning;
    mRunThread = std::this_thread::get_id();
  }
  // Runs without the mutex, so that cancel() can take it and reach the downloader during the
  // batch.
  mDownloader->run();
  std::lock_guard<std::mutex> lock(mMutex);
  mState = kDone;
  mCondition.notify_one();
}

void ResourceLoaderImpl::cancel() {
  std::unique_lock<std::mutex> lock(mMutex);
  if (mState == kDone) return;
  if (mState == kIdle) {
    // A later run() finds the state no longer idle and returns without starting the downloader.
    mState = kDone;
    return;
  }
  mDownloader->cancel();
  // A cancel from the load's own listener cannot wait for the load to end.
  if (mRunThread == std::this_thread::get_id()) return;
  // Waiting releases the mutex, which run() needs in order to set the done state.
  mCondition.wait(lock, [this] { return mState == kDone; });
}

}  // namespace qel
