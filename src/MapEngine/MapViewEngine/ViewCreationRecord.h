// What the controller gives a new view: size, level, centres, configuration
// and level table.
#pragma once

#include <cstdint>
#include <memory>

namespace qel {

class ConfigurationData;
class MapScale;

struct ViewCreationRecord {
  uint16_t width = 0;
  uint16_t height = 0;
  uint16_t level = 13;
  uint16_t screenCenterX = 0;
  uint16_t screenCenterY = 0;
  int32_t centerX = 14135678;
  int32_t centerY = 4518253;
  std::shared_ptr<ConfigurationData> configuration;
  std::shared_ptr<MapScale> levelTable;
};

}  // namespace qel
