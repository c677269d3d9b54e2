// Clipping of the sample city's areas to one tile: rings cut to the tile's
// square, rounded to tile units, and holes cut by the tile edge merged into
// their outline.
#pragma once

#include <cstdint>
#include <vector>

#include "samplemap/SampleCity.h"
#include "support/TileWriter.h"

namespace qel::tools {

constexpr double kHalfExtent = 20037508.342789244;  // half the world's width in map metres
constexpr int kTileEdge = 16383;                    // the largest tile unit

// One tile's square in map metres; tile units run from the origin (south-west).
struct TileFrame {
  double originX, originY, unit;
  double maxX() const { return originX + kTileEdge * unit; }
  double maxY() const { return originY + kTileEdge * unit; }
};

TileFrame frameOf(int level, uint32_t x, uint32_t y);

// A map point in tile units, clamped to the tile.
test::TileWriter::Point unitsOf(const TileFrame& f, Pt p);

// The ring cut to the tile's square (Sutherland-Hodgman against its four edges).
Ring clipRingToTile(const TileFrame& f, const Ring& ring);

// The ring in tile units without repeated points, and its area in square
// units; empty below three points or one square unit.
test::TileWriter::Part ringUnits(const TileFrame& f, const Ring& ring, double* area);

// Positive for a counter-clockwise ring (y up).
double signedArea(const test::TileWriter::Part& r);

// The outline minus the holes that reach the tile edge, as rings:
// counter-clockwise outlines and clockwise holes.
std::vector<test::TileWriter::Part> mergeBorderHoles(test::TileWriter::Part outer,
                                                     std::vector<test::TileWriter::Part> holes);

// A polygon clipped to the tile: features of an outline with its holes, each
// ring of at least four points; empty when nothing is left.
std::vector<test::TileWriter::Feature> clipArea(const TileFrame& f, const Area& a);

}  // namespace qel::tools
