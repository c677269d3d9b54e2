// The route line's style records and the small RGBA textures generated from
// them: the line palette (one row per colour state), the turn-arrow image and
// its shadow, and the direction-indicator image.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "qel/Color.h"

namespace qel {

class Surface;
struct MarkerImage;

using RouteColor = Color<unsigned char>;

struct MarkerRouteLineStyle {
  float width = 0.0f;         // dp
  float outlineWidth = 0.0f;  // dp
  float height = 0.0f;        // dp the line floats above the map
  RouteColor basicColor{};
  RouteColor passedColor{};
  RouteColor oppositeColor{};
  RouteColor congestionColors[4]{};
  RouteColor basicOutlineColor{};
  RouteColor passedOutlineColor{};
  RouteColor oppositeOutlineColor{};
  RouteColor congestionOutlineColors[4]{};
  RouteColor shadowColor{};
  bool glowEffect = false;
  bool gradientEffect = false;
};

struct MarkerTurnArrowStyle {
  float width = 0.0f;         // dp
  float outlineWidth = 0.0f;  // dp
  float length = 0.0f;        // dp
  float headSize = 0.0f;      // dp
  RouteColor color{};
  RouteColor outlineColor{};
  RouteColor shadowColor{};  // taken from the line style
  int16_t maxCount = -1;     // negative: no limit
};

struct MarkerDirectionIndicatorStyle {
  float size = 0.0f;      // dp
  float interval = 0.0f;  // dp
  std::shared_ptr<MarkerImage> image;
  float alpha = 1.0f;
  std::string reuseIdentifier;
};

// Rows of the line palette, sampled at their centres (2r + 1) / 16.
namespace RouteRow {
constexpr int kBasic = 0;
constexpr int kPassed = 1;
constexpr int kOpposite = 2;
constexpr int kCongestion0 = 3;  // congestion code c uses row c + 3
constexpr int kShadow = 7;
constexpr int kCount = 8;
constexpr float centre(int row) { return static_cast<float>(2 * row + 1) / 16.0f; }
}  // namespace RouteRow

// Texture-coordinate rectangles of the turn-arrow image: the head's tip
// edge, the head's base and the body cross-section, each as the (u, v) of its
// left end then of its right end.
struct TurnArrowTexRects {
  float rect[3][4] = {{0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}};
};

// Line palette: (width + 2 outline) x density texels wide, 8 rows.
std::shared_ptr<Surface> buildLineStyleSurface(const MarkerRouteLineStyle& style, float density);
// Arrow head (a triangle with outlined slanted edges) above one row holding
// the body's cross-section; fills rects when the image is not empty.
std::shared_ptr<Surface> buildTurnArrowSurface(const MarkerTurnArrowStyle& style, float density,
                                               TurnArrowTexRects& rects);
// The same layout in the shadow colour with soft edges.
std::shared_ptr<Surface> buildTurnArrowShadowSurface(const MarkerTurnArrowStyle& style, float density);
// A surface over the image's own pixels (kept alive by the surface); null
// for no image, other than 24 or 32 bits per pixel, or too few bytes.
std::shared_ptr<Surface> buildDirectionIndicatorSurface(const std::shared_ptr<MarkerImage>& image);

}  // namespace qel
