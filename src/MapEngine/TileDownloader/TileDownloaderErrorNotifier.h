// Told about every bulk download reply other than 200 and 304.
#pragma once

namespace qel {

class TileDownloaderErrorNotifier {
 public:
  virtual ~TileDownloaderErrorNotifier() = default;
  virtual void notifyError(int status, const char* url) = 0;
};

}  // namespace qel
