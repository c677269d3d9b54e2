// The stretch of a road a road name is laid along: measured once in world
// units, projected to the screen each frame for the fit test, and laid out
// glyph by glyph as screen quads cut from the text's rendered image. Works
// in screen pixels, or in world units on the tilted map plane (world mode).
// GL thread, except construction.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "MapEngine/ServiceLayer/POIElement.h"
#include "MapEngine/Util/ArrayView.h"
#include "MapEngine/Util/ScreenBounds.h"
#include "qel/Vector2.h"

namespace qel {

class POILabel;
class ViewContext;
struct TileGeoFrame;

class PolylinePath {
 public:
  struct Length {
    float cumulative = 0.0f;
    float segment = 0.0f;
  };
  // Integer bounds as min x, max x, max y, min y; empty when min > max.
  struct IntBounds {
    int32_t minX = INT32_MAX;
    int32_t maxX = INT32_MIN;
    int32_t maxY = INT32_MIN;
    int32_t minY = INT32_MAX;
  };

  // Points first..last (inclusive, clamped to the list) of the tile-unit
  // polyline, turned into world positions.
  PolylinePath(const TileGeoFrame& frame, ArrayView<Vector2<float>> localPoints, POILabel* label,
               uint32_t first, uint32_t last);
  PolylinePath(std::vector<Vector2<double>> worldPoints, POILabel* label);
  PolylinePath(const PolylinePath&) = delete;
  PolylinePath& operator=(const PolylinePath&) = delete;

  float getLength() const { return worldLengths.empty() ? 0.0f : worldLengths.back().cumulative; }
  // Whether the text (width in texels, spacing added) fits on the path this frame.
  bool fits(ViewContext* view, uint16_t textWidth);
  // Glyph quads of this frame; true when some glyph is on screen.
  bool layout(ViewContext* view);
  float getLabelScale(ViewContext* view);
  bool advance(float distance);
  bool isAtEnd(int32_t segment) const { return static_cast<size_t>(segment) + 1 >= worldPoints.size(); }
  void setWorldMode(bool on) { worldMode = on ? 1 : 0; }
  void setKeepUpright(bool on) { keepUpright = on ? 1 : 0; }
  bool isWorldMode() const { return worldMode != 0; }

  const std::vector<Vector2<double>>& getWorldPoints() const { return worldPoints; }
  const std::vector<Vector2<float>>& getScreenPoints() const { return screenPoints; }
  const ScreenBounds& getGlyphBounds() const { return glyphBounds; }
  const std::vector<ScreenBounds>& getGlyphBoxes() const { return glyphBoxes; }
  const IntBounds& getMidSegmentRect() const { return midSegmentRect; }
  const std::vector<Vector2<float>>& getVertices() const { return vertices; }
  const std::vector<TexelPair>& getTexCoords() const { return texCoords; }
  const Vector2<double>& getMidpoint() const { return midpoint; }
  int32_t getMidSegment() const { return midSegment; }
  float getMidT() const { return midT; }

  POILabel* label;
  uint8_t worldMode = 0;
  uint8_t keepUpright = 1;
  float letterSpacing = 2.0f;

 private:
  const std::vector<Length>& activeLengths() const { return worldMode ? worldLengths : screenLengths; }
  // The cursor moved by a distance along the active table; false (and no
  // move) when the target lies off the path.
  bool seek(int32_t& segment, float& t, float distance) const;
  Vector2<float> screenPosition(int32_t segment, float t, ViewContext* view) const;
  bool addGlyph(ViewContext* view, bool flip, float textWidth, float textHeight, float x0, float x1);
  void findMidpoint();

  std::vector<Vector2<double>> worldPoints;
  std::vector<Length> worldLengths;
  std::vector<Vector2<float>> screenPoints;
  std::vector<Length> screenLengths;
  Vector2<double> midpoint{0.0, 0.0};
  int32_t midSegment = 0;
  float midT = 0.0f;
  IntBounds midSegmentRect;
  ScreenBounds glyphBounds;
  std::vector<ScreenBounds> glyphBoxes;
  std::vector<Vector2<float>> vertices;
  std::vector<TexelPair> texCoords;
  float cursorT = 0.0f;
  int32_t cursorSegment = 0;
  IntBounds viewportRect;
};

}  // namespace qel
