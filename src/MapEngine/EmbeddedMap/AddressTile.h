// One decoded administrative boundary tile: its named areas.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "MapEngine/EmbeddedMap/AddressArea.h"
#include "MapEngine/Tile/TileGeoFrame.h"

namespace qel {

class AddressTile {
 public:
  explicit AddressTile(const TileID& tile) : frame_(tile) {}

  // Inflates and decodes the stored bytes. False when they do not inflate,
  // are not version 4, hold an unusable feature or are cut short; the areas
  // decoded before the fault stay.
  bool buildAddressTile(const uint8_t* bytes, size_t size);
  // Leaves name as it was when no area holds the world point.
  void findAreaName(double x, double y, std::string& name);

  const TileGeoFrame& frame() const { return frame_; }
  const std::vector<std::unique_ptr<AddressArea>>& areas() const { return areas_; }

 private:
  bool decode(const uint8_t* bytes, size_t size);

  TileGeoFrame frame_;
  std::vector<std::unique_ptr<AddressArea>> areas_;
  AddressArea* lastArea_ = nullptr;
};

}  // namespace qel
