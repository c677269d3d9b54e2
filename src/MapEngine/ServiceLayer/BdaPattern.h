// The wall-pattern table of one style: pattern names of the style's pattern
// package mapped to cells of the pattern atlas, and wall lengths and heights
// turned into atlas coordinates so that a wall repeats a 4-metre tile.
#pragma once

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "qel/Vector2.h"

namespace qel {

class ConfigurationData;
class QELStyleCache;
struct STYLE_INFO;

// Atlas grid for count cells: power-of-two columns and rows, computed in
// single precision. The table and the atlas texture both use it.
void patternGridSize(int32_t count, int32_t& columns, int32_t& rows);

class BdaPattern {
 public:
  BdaPattern(std::shared_ptr<ConfigurationData> configuration, std::shared_ptr<QELStyleCache> styleCache);

  // Builds the cell grid and the name map on the first call only.
  void ensureLoaded();
  int32_t GetBdaPatternIndex(const STYLE_INFO* style) const;
  // (ground end, roof end) coordinates of a wall edge at distance metres.
  std::pair<Vector2<float>, Vector2<float>> patternCoords(int32_t floors, double distance, double height) const;
  // Its two halves: the across coordinate of an edge at distance metres, and the
  // up coordinate of the roof end, the same for every wall of a building.
  float patternAcross(double distance) const {
    const float cols = columns > 0 ? static_cast<float>(columns) : 1.0f;
    return static_cast<float>(distance < tileMetres ? 0.0 : std::floor(distance / tileMetres)) / cols;
  }
  float patternUp(int32_t floors, double height) const {
    const float rws = rows > 0 ? static_cast<float>(rows) : 1.0f;
    return static_cast<float>(static_cast<uint32_t>(floors) < 3u ? 0.0 : std::floor(height / tileMetres)) / rws;
  }

  // Cell origin of a pattern index; (0, 0) for an index without a cell.
  Vector2<float> cellAt(int32_t index) const;

  int32_t getColumns() const { return columns; }
  int32_t getRows() const { return rows; }
  int32_t getCount() const { return count; }
  bool isLoaded() const { return loaded != 0; }

 private:
  std::shared_ptr<ConfigurationData> configuration;
  std::shared_ptr<QELStyleCache> styleCache;
  std::vector<Vector2<float>> cells;
  int32_t columns = 0;
  int32_t rows = 0;
  int32_t count = 0;
  std::map<std::string, int32_t> names;
  float tileMetres = 4.0f;
  uint8_t loaded = 0;
};

}  // namespace qel
