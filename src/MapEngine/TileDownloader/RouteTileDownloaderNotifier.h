// Turns route download notifications into host status codes 200 to 203, the
// same codes as the area downloads report.
#pragma once

#include "MapEngine/TileDownloader/AreaTileDownloaderNotifier.h"

namespace qel {

class RouteTileDownloaderNotifier : public AreaTileDownloaderNotifier {
 public:
  using AreaTileDownloaderNotifier::AreaTileDownloaderNotifier;
};

}  // namespace qel
