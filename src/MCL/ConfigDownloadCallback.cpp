/*
 * Passes each download report on unchanged to the listener set on the callback; while none is set
 * the report is dropped.
 */
#include "MCL/ConfigDownloadCallback.h"

#include "MCL/ConfigurationLoaderListener.h"

namespace qel {

void ConfigDownloadCallback::downloadSuccess(const std::string& url, uint64_t bytesReceived) {
  if (mListener) mListener->downloadSuccess(url, bytesReceived);
}

void ConfigDownloadCallback::downloadError(const std::string& url, uint64_t bytesReceived, int32_t code) {
  if (mListener) mListener->downloadError(url, bytesReceived, code);
}

}  // namespace qel
