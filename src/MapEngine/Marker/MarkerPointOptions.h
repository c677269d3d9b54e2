// What a point marker is made from: the pointed options and its label.
#pragma once

#include <string>

#include "MapEngine/Marker/PointedMarker.h"
#include "qel/Color.h"

namespace qel {

class MarkerPointOptions : public PointedMarkerOptions {
 public:
  MarkerPointOptions() { iconAnchor = Vector2<float>(0.5f, 0.5f); }

  std::string text;
  Color<unsigned char> textFillColor{255, 48, 48, 255};
  Color<unsigned char> textStrokeColor{255, 255, 255, 153};
  float textStrokeWidth = 1.0f;
  float fontSize = 14.0f;
};

}  // namespace qel
