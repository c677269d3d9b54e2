// A request handle that downloads into a file through "<target>.part", moved
// into place only when the download is complete and of the expected size.
#pragma once

#include <cstdint>
#include <string>

#include "base/httpclient/RequestHandleBase.h"

namespace qel {

class FileRequestHandle : public RequestHandleBase {
 public:
  FileRequestHandle(const std::string& url, const std::string& targetPath, uint64_t expectedSize, void* context);

  const std::string& getTargetPath() const { return mTargetPath; }
  const std::string& getPartPath() const { return mPartPath; }
  bool isDone() const { return mDone; }

  size_t onData(const void* data, size_t size, size_t count) override;
  void onComplete(bool ok, int32_t httpStatus) override;
  void resetBody() override;

 protected:
  ~FileRequestHandle() override;

 private:
  bool openPartFile();
  void closeFile();
  // Moves the finished part file over the target in one rename, so the target
  // holds either its old content or the whole new file.
  bool commitPartFile();

  std::string mTargetPath;
  bool mDone = false;
  int32_t mFd = -1;
  std::string mPartPath;
};

}  // namespace qel
