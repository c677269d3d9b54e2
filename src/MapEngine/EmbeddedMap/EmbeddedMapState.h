// What the host may read about the offline map without a lock: availability,
// update flags, sizes, and the local version under its own mutex.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace qel {

class EmbeddedMapState {
 public:
  // Announced as the expected total while no size is known.
  static constexpr int64_t kUnknownTotalSize = 524288000;

  std::atomic<bool> available{true};
  std::atomic<bool> updateAvailable{false};
  std::atomic<bool> continuousDownloadAvailable{false};
  std::atomic<int64_t> downloadedSize{0};
  std::atomic<int64_t> totalDownloadSize{0};

  std::string getLocalVersion() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return localVersion_;
  }
  void setLocalVersion(const std::string& version) {
    std::lock_guard<std::mutex> lock(mutex_);
    localVersion_ = version;
  }

 private:
  mutable std::mutex mutex_;
  std::string localVersion_;
};

}  // namespace qel
