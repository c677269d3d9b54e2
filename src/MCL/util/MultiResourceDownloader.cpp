/*
 * Turns each resource item into a file request of the batch and marks the item available once its
 * transfer succeeds. The item travels as the request's context pointer, which links the callback
 * back to it.
 */
#include "MCL/util/MultiResourceDownloader.h"

#include "MCL/parser/ConfigurationData.h"
#include "MCL/parser/ResourceItem.h"
#include "base/httpclient/FileRequestHandle.h"

namespace qel {

MultiResourceDownloader::MultiResourceDownloader(std::shared_ptr<HttpClient> client,
                                                 std::shared_ptr<ConfigurationData> configuration, uint8_t options)
    : MultiDownloader(std::move(client), options), mConfiguration(std::move(configuration)) {}

MultiResourceDownloader::~MultiResourceDownloader() = default;

void MultiResourceDownloader::addItem(const std::shared_ptr<ResourceItem>& item) {
  if (!item) return;
  auto* handle = new FileRequestHandle(item->getUri(), item->getFullPath(), item->getFileSize(), item.get());
  // The TLS settings must be in place before addHandle passes the handle to the client; without a
  // configuration the handle keeps its own defaults.
  if (mConfiguration) {
    const ConfigurationLoaderParams& options = mConfiguration->getLoaderOptions();
    handle->verifyPeer = options.sslVerifyPeer != 0;
    handle->verifyHost = options.sslVerifyHost != 0;
    handle->caFile = options.caCertFile;
  }
  addHandle(handle);
  // Drops the creator's reference, which must outlast addHandle, where the client takes its own.
  handle->release();
  // The handle's context is a raw pointer, so this shared reference keeps the item alive for
  // onSuccess.
  mItems.push_back(item);
}

void MultiResourceDownloader::onSuccess(RequestHandleBase* handle) {
  MultiDownloader::onSuccess(handle);
  // The context is an item of mItems, which lives as long as this downloader.
  if (handle && handle->getContext()) static_cast<ResourceItem*>(handle->getContext())->setAvailable(true);
}

}  // namespace qel
