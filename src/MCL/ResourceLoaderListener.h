// Start, progress, per-file reports, verdict and end of one resource load.
#pragma once

#include <cstdint>

#include "MCL/LoaderListener.h"

namespace qel {

class ResourceLoaderListener : public LoaderListener {
 public:
  ~ResourceLoaderListener() override = default;

  virtual void loaderStarted() = 0;
  virtual void loaderProgress(uint32_t finishedFiles, uint32_t addedFiles, uint64_t receivedBytes,
                              uint64_t expectedBytes) = 0;
  virtual void loaderSuccess() = 0;
  virtual void loaderError(int32_t code) = 0;
  virtual void loaderFinished() = 0;
};

}  // namespace qel
