// Names the administrative area that holds a map point, from the boundary database.
#pragma once

#include <list>
#include <memory>
#include <string>

#include "MapEngine/EmbeddedMap/AddressTile.h"
#include "MapEngine/EmbeddedMap/EmbeddedMapDB.h"

namespace qel {

class ConfigurationData;

class AreaNameService {
 public:
  static constexpr size_t kCachedTiles = 4;

  AreaNameService() = default;
  ~AreaNameService();
  AreaNameService(const AreaNameService&) = delete;
  AreaNameService& operator=(const AreaNameService&) = delete;

  bool open(const ConfigurationData& configuration);
  // Opens the database file at the path; false when it does not open.
  bool openPath(const std::string& path);
  bool close();
  // World point in Web-Mercator metres. False when its tile is not in the
  // database; true otherwise, with name set when an area holds the point.
  bool getAreaName(double x, double y, std::string& name);

  static TileID tileForPoint(double x, double y);

 private:
  std::list<std::unique_ptr<AddressTile>> tileCache_;  // front = most recent
  std::unique_ptr<EmbeddedMapDB> reader_;
  AddressTile* lastTile_ = nullptr;
};

}  // namespace qel
