// One offline layer's database file as the offline map downloader sees it.
#pragma once

#include <cstdint>
#include <string>

namespace qel {

struct DownloadItem {
  // state values
  enum : uint32_t { kAbsent = 0, kOutdated = 1, kPartial = 2, kDownloaded = 3, kInstalled = 4 };

  int64_t start = 0;            // downloaded bytes when the current pass reached the item
  int64_t downloaded = 0;       // bytes present locally
  int64_t lastTransferred = 0;  // the transfer's byte count at the last progress report
  int64_t size = 0;             // remote size; 0 before the size query
  std::string name;
  std::string url;
  std::string path;  // the ".download" file
  uint32_t state = kAbsent;
};

}  // namespace qel
