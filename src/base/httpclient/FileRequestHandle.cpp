/*
 * Streams a response body into a part file and renames it over the target once the transfer,
 * status and size have been checked. The file is opened by the first body bytes, or at completion
 * if there were none. A retry discards the partial data through resetBody, and the destructor
 * removes whatever an unfinished download left behind.
 */
#include "base/httpclient/FileRequestHandle.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/FileSystem.h"
#include "base/Log.h"
#include "base/httpclient/CurlSetup.h"

namespace qel {

namespace {

constexpr const char* kTag = "HttpClient";

}  // namespace

// The part file sits in the target's own directory, so the final rename stays within one
// directory. An expected size of 0 means unknown and leaves the body limit unchanged.
FileRequestHandle::FileRequestHandle(const std::string& requestUrl, const std::string& targetPath,
                                     uint64_t expectedSize, void* context)
    : RequestHandleBase(requestUrl, expectedSize, context), mTargetPath(targetPath), mPartPath(targetPath + ".part") {
  // A file whose size is known in advance may be larger than the usual body limit.
  if (expectedSize > static_cast<uint64_t>(maxBodyBytes)) maxBodyBytes = static_cast<int64_t>(expectedSize);
}

FileRequestHandle::~FileRequestHandle() {
  closeFile();
  if (!mDone) removeFile(mPartPath.c_str());
}

bool FileRequestHandle::openPartFile() {
  size_t cut = mPartPath.find_last_of("/\\");
  // For "a/b/f.part" this creates "a/b"; a file directly under the root has its separator at 0 and
  // needs no directory.
  if (cut != std::string::npos && cut > 0) makeDirectories(mPartPath.substr(0, cut).c_str());
  mFd = ::open(mPartPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  return mFd >= 0;
}

// Syncing before the rename puts the content on disk before the target name refers to it. Repeated
// calls do nothing, since mFd is then -1.
void FileRequestHandle::closeFile() {
  if (mFd < 0) return;
  ::fsync(mFd);
  ::close(mFd);
  mFd = -1;
}

size_t FileRequestHandle::onData(const void* data, size_t size, size_t count) {
  if (!fitsBodyLimit(static_cast<int64_t>(mReceivedBytes), size * count, maxBodyBytes)) {
    logError(kTag, "%s: body larger than %lld bytes", url.c_str(), static_cast<long long>(maxBodyBytes));
    return 0;
  }
  if (mFd < 0 && !openPartFile()) return 0;
  ssize_t written = ::write(mFd, data, size * count);
  if (written <= 0) return 0;  // a failed write takes nothing, which fails the transfer
  mReceivedBytes += static_cast<uint64_t>(written);
  if (mCallback) mCallback->onProgress(this, static_cast<uint64_t>(written));
  // A partial write returns less than was offered, which also fails the transfer: 4096 of 8192
  // bytes, for example.
  return static_cast<size_t>(written);
}

bool FileRequestHandle::commitPartFile() {
  if (std::rename(mPartPath.c_str(), mTargetPath.c_str()) != 0) {
    logError(kTag, "cannot move %s into place, errno %d", mPartPath.c_str(), errno);
    return false;
  }
  return true;
}

void FileRequestHandle::onComplete(bool ok, int32_t status) {
  closeFile();
  if (!(ok && status == 200)) {
    if (mCallback) mCallback->onFileRequestError(this, failureCode(ok, status));
    return;
  }
  // An empty body never opened the part file; it still is a complete download.
  if (!fileExists(mPartPath.c_str())) {
    if (!openPartFile()) {
      errorCode = 23;
      if (mCallback) mCallback->onFileRequestError(this, errorCode);
      return;
    }
    closeFile();
  }
  // Checked on the closed file; an empty body fails here too if a size was expected.
  if (mExpectedSize != 0 && getFileSize(mPartPath.c_str()) != mExpectedSize) {
    errorCode = 18;
    if (mCallback) mCallback->onFileRequestError(this, 18);
    return;
  }
  if (!commitPartFile()) {
    errorCode = 23;
    if (mCallback) mCallback->onFileRequestError(this, errorCode);
    return;
  }
  // Set before the callback, so onSuccess already sees isDone() as true.
  mDone = true;
  if (mCallback) mCallback->onSuccess(this);
}

// HttpClient calls this before queueing a retry; the next onData then opens a fresh part file.
void FileRequestHandle::resetBody() {
  mDone = false;
  closeFile();
  removeFile(mPartPath.c_str());
  RequestHandleBase::resetBody();
}

}  // namespace qel
