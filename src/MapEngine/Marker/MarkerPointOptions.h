// What a point marker is made from. This form holds the fields that the
// live-traffic overlays set; the marker subsystem adds the rest.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "qel/Vector2.h"

namespace qel {

class POIObjectData;

class MarkerOptions {
 public:
  virtual ~MarkerOptions() = default;
  bool touchable = false;
  bool visible = true;
  float showPriority = 0.0f;
  int renderOrder = 7;
  uint8_t minLevel = 0;
  uint8_t maxLevel = 23;
};

class MarkerPointOptions : public MarkerOptions {
 public:
  // Called with the marker id and the tapped marker's object; true when handled.
  using TapHandler = std::function<bool(uint32_t markerId, POIObjectData* object)>;

  Vector2<double> position{0.0, 0.0};  // world metres
  int renderType = 0;                  // 0 icon only, 1 text only, 2 both
  bool iconFromResource = false;       // the icon is an image of a resource package
  std::string iconPackage;
  std::string iconImage;
  std::string text;
  TapHandler onPick;
  float iconScale = 1.0f;
};

}  // namespace qel
