// Listener of one batch of downloads.
#pragma once

#include <cstdint>

namespace qel {

class MultiDownloadCallback {
 public:
  virtual ~MultiDownloadCallback() = default;

  virtual void onStarted() = 0;
  // receivedBytes can fall between calls, because a retry takes back the bytes of the failed
  // attempt.
  virtual void onProgress(uint32_t finishedFiles, uint32_t addedFiles, uint64_t receivedBytes,
                          uint64_t expectedBytes) = 0;
  virtual void onSuccess() = 0;
  virtual void onError(int32_t code) = 0;
  // Comes last, also after a cancelled batch, which gets neither onSuccess nor onError.
  virtual void onFinished() = 0;
};

}  // namespace qel
