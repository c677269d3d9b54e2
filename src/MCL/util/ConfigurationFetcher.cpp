/*
 * Adds to the batch downloader a record of which document kind failed first.
 */
#include "MCL/util/ConfigurationFetcher.h"

#include <cstdint>

#include "base/httpclient/RequestHandleBase.h"

namespace qel {

ConfigurationFetcher::ConfigurationFetcher(std::shared_ptr<HttpClient> client)
    : MultiDownloader(std::move(client), kNoBatchProgress) {}

ConfigurationFetcher::~ConfigurationFetcher() = default;

void ConfigurationFetcher::onFileRequestError(RequestHandleBase* handle, int32_t code) {
  // Read before the base class handles the error, because that call may change what isFailed
  // returns.
  const bool first = !isFailed();
  MultiDownloader::onFileRequestError(handle, code);
  // The context pointer carries a number, not an address, and must not be dereferenced.
  if (first && handle) mFailedKind = static_cast<int32_t>(reinterpret_cast<intptr_t>(handle->getContext()));
}

}  // namespace qel
