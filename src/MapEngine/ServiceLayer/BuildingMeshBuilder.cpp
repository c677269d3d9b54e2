/*
 * Turns the footprint points and part ranges of one feature into vertex, colour and index arrays
 * for roof, walls and outline. start fixes the pattern table, shading mode and scale;
 * buildBuilding then works out height and colours and fills the arrays. Roof and outline indices
 * count from zero, so reset has to run between two buildings. The pattern table is held as a plain
 * pointer and must outlive the builds that use it.
 */
#include "MapEngine/ServiceLayer/BuildingMeshBuilder.h"

#include <algorithm>
#include <cmath>
#include <variant>

#include "MapEngine/MapViewEngine/STYLE_INFO.h"
#include "MapEngine/ServiceLayer/BdaPattern.h"
#include "MapEngine/Tile/TileGeoFrame.h"
#include "MapEngine/Tile/TileGeometry.h"

namespace qel {

namespace {

// A missing property, or one that is not an int32_t, counts as 0 floors, which gives height 0 and
// a roof lying on the ground.
int32_t floorCount(const PropertyMap& properties) {
  auto it = properties.find("bd_floor");
  if (it == properties.end()) return 0;
  const auto* value = std::get_if<int32_t>(&it->second);
  return value ? *value : 0;
}

unsigned char alphaOf(float opacity) {
  const float a = opacity * 255.0f;
  // Written as a negation so that NaN also ends as 0. The conversion below truncates, so an
  // opacity of 0.5 gives 127.
  if (!(a > 0.0f)) return 0;
  return static_cast<unsigned char>(std::min(a, 255.0f));
}

Color<unsigned char> scaled(const Color<unsigned char>& c, float factor) {
  return {static_cast<unsigned char>(c.r * factor), static_cast<unsigned char>(c.g * factor),
          static_cast<unsigned char>(c.b * factor), c.a};
}

}  // namespace

float BuildingMeshBuilder::metresPerFloor(int32_t floors) {
  // Integer division makes bands of five floors: 9 floors take 5 m each, 45 m in all, 12 take 3.4
  // m, 40.8 m in all, and 25 or more take 2.8 m each.
  switch (floors / 5) {
    case 0:
    case 1:
      return 5.0f;
    case 2:
      return 3.4f;
    case 3:
      return 3.2f;
    case 4:
      return 3.0f;
    default:
      return 2.8f;
  }
}

void BuildingMeshBuilder::start(const TileGeoFrame& frame, const BdaPattern* patternTable, uint8_t shading) {
  pattern = patternTable;
  directionalShading = shading;
  metresPerUnit = frame.unitSize;
  reset();
}

void BuildingMeshBuilder::reserve(size_t points, size_t roofIndexCount) {
  (void)roofIndexCount;
  roofVertices.reserve(points);
  roofColours.reserve(points);
  // These factors are upper bounds. A closed square of 5 points has 4 faces, so 16 wall vertices
  // and 24 wall indices, plus 10 outline vertices and 18 outline indices.
  wallVertices.reserve(4 * points);
  wallColours.reserve(4 * points);
  wallPatternCoords.reserve(4 * points);
  wallPatternCells.reserve(4 * points);
  wallIndices.reserve(6 * points);
  outlineVertices.reserve(2 * points);
  outlineColours.reserve(2 * points);
  outlineIndices.reserve(4 * points);
}

void BuildingMeshBuilder::reset() {
  roofVertices.clear();
  roofColours.clear();
  // Only the view is dropped; the triangles are the feature's, which must stay alive while the
  // view is read.
  roofIndices = ArrayView<uint16_t>();
  wallVertices.clear();
  wallColours.clear();
  wallIndices.clear();
  wallPatternCoords.clear();
  wallPatternCells.clear();
  roofOutlineIndexCount = 0;
  outlineVertices.clear();
  outlineColours.clear();
  outlineIndices.clear();
}

void BuildingMeshBuilder::buildBuilding(const TileGeometry& feature, const STYLE_INFO* style) {
  const int32_t floors = floorCount(feature.properties());
  const float height = metresPerFloor(floors) * static_cast<float>(floors);
  const Color<unsigned char> roofColour =
      style ? Color<unsigned char>{style->fillColor.r, style->fillColor.g, style->fillColor.b, alphaOf(style->fillOpacity)}
            : Color<unsigned char>{0, 0, 0, 255};
  const Color<unsigned char> outlineColour =
      style ? Color<unsigned char>{style->strokeColor.r, style->strokeColor.g, style->strokeColor.b,
                                   alphaOf(style->strokeOpacity)}
            : Color<unsigned char>{0, 0, 0, 255};

  const auto& points = feature.points();
  for (const Vector2<float>& p : points) {
    roofVertices.emplace_back(p.x, p.y, height);
    roofColours.push_back(roofColour);
  }
  roofIndices = feature.triangleIndices();

  // Walls: one quad per face, each face with its own colour.
  Color<unsigned char> base = style ? Color<unsigned char>{style->modelWallColor.r, style->modelWallColor.g,
                                                           style->modelWallColor.b, alphaOf(style->modelWallOpacity)}
                                    : Color<unsigned char>{242, 242, 242, 255};
  if (directionalShading) base = scaled(base, 0.9f);
  // Used without directional shading: the default wall grey 242 becomes 221 and 216 on
  // neighbouring faces.
  const Color<unsigned char> alternate[2] = {scaled(base, 0.91322315f), scaled(base, 0.892562f)};
  const int32_t patternIndex = pattern ? pattern->GetBdaPatternIndex(style) : 0;
  const Vector2<float> cell = pattern ? pattern->cellAt(patternIndex) : Vector2<float>(0.0f, 0.0f);
  size_t faceNumber = 0;  // across the building's parts, for the alternating colours
  auto faceColour = [&](const Vector2<float>& from, const Vector2<float>& to, size_t face) {
    if (!directionalShading) return alternate[face % 2];
    const float dx = from.x - to.x, dy = from.y - to.y;
    const float length = std::sqrt(dx * dx + dy * dy);
    float s = 0.0f;
    if (length > 0.0f) {
      // Cosine between the face's direction and a fixed diagonal, clamped against rounding. The
      // next line maps -1 to a factor of 0.893, 0 to 0.947 and 1 to 1.0, so a face from (0, 0) to
      // (1, 1) keeps the full base colour. A face of zero length skips the division and keeps
      // factor 0.
      const float f = std::clamp((dx / length) * -0.70710677f + (dy / length) * -0.70710677f, -1.0f, 1.0f);
      s = ((f + 1.0f) * 0.5f * 0.10666667f) + 0.8933333f;
    }
    return scaled(base, s);
  };
  // As patternCoords gives them, with the building's up coordinate taken once.
  const float up = pattern ? pattern->patternUp(floors, height) : 0.0f;
  // Each part's walls are sized first and written in place: a ring of n points
  // gives 2(n - 1) ground-and-roof pairs and n - 1 quads.
  Vector3<float>* vertex = nullptr;
  Color<unsigned char>* colourAt = nullptr;
  Vector2<float>* coordAt = nullptr;
  Vector2<float>* cellAt = nullptr;
  auto pushPair = [&](const Vector2<float>& p, double distance, const Color<unsigned char>& colour) {
    // With 4-metre tiles and 4 columns a 10 m wall ends at floor(10 / 4) / 4 = 0.5; the start of a
    // face passes 0 and gets 0.
    const float across = pattern ? pattern->patternAcross(distance) : 0.0f;
    *vertex++ = Vector3<float>(p.x, p.y, 0.0f);
    *vertex++ = Vector3<float>(p.x, p.y, height);
    *colourAt++ = colour;
    *colourAt++ = colour;
    // The texture runs top-down: the ground takes the roof end.
    *coordAt++ = Vector2<float>(across, up);
    *coordAt++ = Vector2<float>(across, 0.0f);
    *cellAt++ = cell;
    *cellAt++ = cell;
  };

  const auto& parts = feature.partSizes();
  for (const PartRange& part : parts) {
    // last is inclusive; a range that is reversed or runs past the points is skipped.
    if (part.first > part.last || part.last >= points.size()) continue;
    const size_t first = part.first;
    const size_t n = static_cast<size_t>(part.last) - first + 1;
    if (n < 2) continue;
    const size_t start = wallVertices.size();
    const size_t added = 4 * (n - 1);
    wallVertices.resize(start + added);
    wallColours.resize(start + added);
    wallPatternCoords.resize(start + added);
    wallPatternCells.resize(start + added);
    // Taken after the resizes, which may move the storage, and anew for each part.
    vertex = wallVertices.data() + start;
    colourAt = wallColours.data() + start;
    coordAt = wallPatternCoords.data() + start;
    cellAt = wallPatternCells.data() + start;
    const size_t firstIndex = wallIndices.size();
    wallIndices.resize(firstIndex + 6 * (n - 1));
    uint16_t* index = wallIndices.data() + firstIndex;
    Color<unsigned char> current = faceColour(points[first], points[first + 1], faceNumber);
    // Neighbouring points are joined, but not the last to the first, so a ring closes only if it
    // repeats its first point.
    for (size_t i = 0; i < n; ++i) {
      const Vector2<float>& p = points[first + i];
      if (i == 0) {
        pushPair(p, 0.0, current);
      } else {
        const Vector2<float>& q = points[first + i - 1];
        const double dx = static_cast<double>(p.x) - q.x, dy = static_cast<double>(p.y) - q.y;
        pushPair(p, std::sqrt(dx * dx + dy * dy) * metresPerUnit, current);
        // An inner point is written twice, as the end of one face and the start of the next, since
        // colour and across coordinate belong to the face.
        if (i + 1 < n) {
          ++faceNumber;
          current = faceColour(p, points[first + i + 1], faceNumber);
          pushPair(p, 0.0, current);
        }
      }
      if (i + 1 < n) {
        // Vertex k is the ground and k + 1 the roof at the face's start, k + 2 and k + 3 the same
        // at its end. Indices are 16 bits wide, so one building must stay within 65536 wall
        // vertices.
        const uint16_t k = static_cast<uint16_t>(start + 4 * i);
        const uint16_t quad[6] = {k, uint16_t(k + 2), uint16_t(k + 3), k, uint16_t(k + 3), uint16_t(k + 1)};
        index = std::copy(quad, quad + 6, index);
      }
    }
    // Moves past the part's last face, so the next part goes on alternating.
    ++faceNumber;
  }

  // Outline: roof rings, then the same points on the ground with vertical edges.
  for (const PartRange& part : parts) {
    if (part.first > part.last || part.last >= points.size()) continue;
    const size_t v0 = outlineVertices.size();
    for (size_t j = part.first; j <= part.last; ++j) {
      outlineVertices.emplace_back(points[j].x, points[j].y, height);
      outlineColours.push_back(outlineColour);
      if (j > part.first) {
        const size_t v = v0 + (j - part.first);
        outlineIndices.push_back(static_cast<uint16_t>(v - 1));
        outlineIndices.push_back(static_cast<uint16_t>(v));
      }
    }
  }
  // Marks where roof edges end and vertical edges begin in the index array.
  roofOutlineIndexCount = outlineIndices.size();
  // Fixed before the loop, which appends to the same vector: ground point c + k lies under roof
  // point k.
  const size_t c = outlineVertices.size();
  for (size_t k = 0; k < c; ++k) {
    outlineVertices.emplace_back(outlineVertices[k].x, outlineVertices[k].y, 0.0f);
    outlineColours.push_back(outlineColour);
    outlineIndices.push_back(static_cast<uint16_t>(k));
    outlineIndices.push_back(static_cast<uint16_t>(c + k));
  }
  outlineWidth = style ? style->strokeWidth : 0.0f;
}

}  // namespace qel
