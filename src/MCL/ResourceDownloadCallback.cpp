/*
 * Passes batch events and per-file reports on to the resource loader's listener, with the
 * arguments unchanged and on the thread that delivers them. ResourceLoaderImpl registers one such
 * object with its downloader for both roles, so a single listener receives both streams. Without a
 * listener the events are dropped, and the load can still run.
 */
#include "MCL/ResourceDownloadCallback.h"

#include "MCL/ResourceLoaderListener.h"

namespace qel {

void ResourceDownloadCallback::onStarted() {
  if (mListener) mListener->loaderStarted();
}

void ResourceDownloadCallback::onProgress(uint32_t finishedFiles, uint32_t addedFiles, uint64_t receivedBytes,
                                          uint64_t expectedBytes) {
  if (mListener) mListener->loaderProgress(finishedFiles, addedFiles, receivedBytes, expectedBytes);
}

void ResourceDownloadCallback::onSuccess() {
  if (mListener) mListener->loaderSuccess();
}

void ResourceDownloadCallback::onError(int32_t code) {
  if (mListener) mListener->loaderError(code);
}

void ResourceDownloadCallback::onFinished() {
  if (mListener) mListener->loaderFinished();
}

void ResourceDownloadCallback::downloadSuccess(const std::string& url, uint64_t bytesReceived) {
  if (mListener) mListener->downloadSuccess(url, bytesReceived);
}

void ResourceDownloadCallback::downloadError(const std::string& url, uint64_t bytesReceived, int32_t code) {
  if (mListener) mListener->downloadError(url, bytesReceived, code);
}

}  // namespace qel
