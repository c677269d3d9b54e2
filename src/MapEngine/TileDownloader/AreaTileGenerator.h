// Tile list of one area: every tile of its rectangles for every given layer.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "MapEngine/TileDownloader/AreaListItem.h"
#include "MapEngine/TileDownloader/TileListGenerator.h"

namespace qel {

class AreaTileGenerator : public TileListGenerator {
 public:
  // The list is borrowed and must stay alive until the download is stopped.
  AreaTileGenerator(const std::vector<std::unique_ptr<AreaListItem>>* areas, int16_t areaIndex,
                    std::vector<uint32_t> layerIds)
      : areas_(areas), areaIndex_(areaIndex), layerIds_(std::move(layerIds)) {}

  std::vector<TileDownloadItem> generate() override;

 private:
  const std::vector<std::unique_ptr<AreaListItem>>* areas_;
  int16_t areaIndex_;
  std::vector<uint32_t> layerIds_;
};

}  // namespace qel
