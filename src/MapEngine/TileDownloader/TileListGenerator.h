// Makes the whole tile list of one bulk download, on the download thread.
#pragma once

#include <vector>

#include "MapEngine/TileDownloader/TileDownloadItem.h"

namespace qel {

class TileListGenerator {
 public:
  virtual ~TileListGenerator() = default;
  virtual std::vector<TileDownloadItem> generate() = 0;
};

}  // namespace qel
