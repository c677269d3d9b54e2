// The option records of the items of a mask marker: a circle (a disc with a
// plain or radial-gradient fill) and a polygon (a ring with a stroke and an
// inner glow). Each item keeps its own copy of its record.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "qel/Color.h"
#include "qel/Vector2.h"

namespace qel {

class QELMaskOptions {
 public:
  static constexpr int32_t kPolygon = 0;
  static constexpr int32_t kCircle = 1;

  QELMaskOptions(int32_t maskType, std::string maskName) : type(maskType), name(std::move(maskName)) {}
  virtual ~QELMaskOptions() = default;

  int32_t type;
  // The item's key within its marker.
  std::string name;
};

// One stop of a radial gradient: 0 at the centre, 1 at the rim.
struct QELGradientStop {
  float position = 0.0f;
  Color<unsigned char> color{};
};

class QELMaskCircleOptions : public QELMaskOptions {
 public:
  explicit QELMaskCircleOptions(std::string maskName = std::string()) : QELMaskOptions(kCircle, std::move(maskName)) {}

  // World metres (spherical Mercator).
  Vector2<double> center{0.0, 0.0};
  // Metres on the ground.
  float radius = 0.0f;
  // Used while the gradient is empty.
  Color<unsigned char> fillColor{0, 0, 0, 0};
  std::vector<QELGradientStop> fillGradient;
};

class QELMaskPolygonOptions : public QELMaskOptions {
 public:
  explicit QELMaskPolygonOptions(std::string maskName = std::string())
      : QELMaskOptions(kPolygon, std::move(maskName)) {}

  // A closed, counter-clockwise ring in world metres (first point repeated at the end).
  std::vector<Vector2<double>> points;
  Color<unsigned char> strokeColor{0, 0, 0, 0};
  // Density-independent pixels.
  float strokeWidth = 1.0f;
  bool withSpline = false;
  // Its alpha byte is not used: the glow's alpha runs from the start to the end alpha.
  Color<unsigned char> innerGlowColor{0, 0, 0, 0};
  float innerGlowSizeDp = 0.0f;
  // Takes precedence over the size in dp when above 0.
  float innerGlowSizeMeter = 0.0f;
  float innerGlowStartAlpha = 1.0f;
  float innerGlowEndAlpha = 0.0f;
};

}  // namespace qel
