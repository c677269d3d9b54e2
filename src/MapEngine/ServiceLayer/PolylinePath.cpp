/*
 * Lays a label's text along a polyline, one quad per glyph. The constructors measure the world
 * points and find the middle; fits then checks the available length and, in screen mode, projects
 * the points that layout reads, so it must run earlier in the same frame. layout centres the text
 * on the midpoint and goes through the glyphs with addGlyph, which moves the shared cursor
 * (cursorSegment, cursorT) by the glyph's width and appends six vertices and six texel pairs for a
 * glyph on screen. Distances are in world units or screen pixels, depending on worldMode.
 */
#include "MapEngine/ServiceLayer/PolylinePath.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "MapEngine/MapViewEngine/ViewContext.h"
#include "MapEngine/ServiceLayer/Camera.h"
#include "MapEngine/ServiceLayer/POILabel.h"
#include "MapEngine/Tile/TileGeoFrame.h"

namespace qel {

namespace {

// Writes one entry per point, the first with zero length, so segment k has its length in entry k +
// 1. Points (0,0), (3,4), (3,10) give cumulative 0, 5, 11 and segment 0, 5, 6.
template <typename T>
void buildLengths(const std::vector<Vector2<T>>& points, std::vector<PolylinePath::Length>& out) {
  out.clear();
  out.reserve(points.size());
  float cumulative = 0.0f;
  for (size_t i = 0; i < points.size(); ++i) {
    const Vector2<T>& previous = points[i == 0 ? 0 : i - 1];
    const double dx = static_cast<double>(points[i].x) - static_cast<double>(previous.x);
    const double dy = static_cast<double>(points[i].y) - static_cast<double>(previous.y);
    const auto segment = static_cast<float>(std::sqrt(dx * dx + dy * dy));
    cumulative += segment;
    out.push_back({cumulative, segment});
  }
}

// Out-of-range input is clamped: a negative segment counts as 0, one at or past the last point
// gives that point, and t is held within 0 to 1. An empty path gives NaN.
template <typename T>
Vector2<T> positionOn(const std::vector<Vector2<T>>& points, int32_t segment, float t) {
  if (points.empty()) return Vector2<T>(std::numeric_limits<T>::quiet_NaN(), std::numeric_limits<T>::quiet_NaN());
  const auto s = static_cast<size_t>(segment < 0 ? 0 : segment);
  if (s + 1 >= points.size()) return points.back();
  if (t <= 0.0f) return points[s];
  if (t >= 1.0f) return points[s + 1];
  const T tt = static_cast<T>(t);
  return Vector2<T>(points[s].x + (points[s + 1].x - points[s].x) * tt,
                    points[s].y + (points[s + 1].y - points[s].y) * tt);
}

int32_t clampToInt(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

}  // namespace

PolylinePath::PolylinePath(const TileGeoFrame& frame, ArrayView<Vector2<float>> localPoints,
                           POILabel* pathLabel, uint32_t first, uint32_t last)
    : label(pathLabel) {
  if (!localPoints.empty() && first <= last) {
    // last is inclusive and clamped to the final point: with 5 points, first 2 and last 10 keep
    // points 2 to 4. A first beyond the end leaves the path empty.
    const size_t end = std::min<size_t>(last, localPoints.size() - 1);
    worldPoints.reserve(end >= first ? end - first + 1 : 0);
    for (size_t i = first; i <= end; ++i) {
      worldPoints.emplace_back(frame.originX + static_cast<double>(localPoints[i].x) * frame.unitSize,
                               frame.originY + static_cast<double>(localPoints[i].y) * frame.unitSize);
    }
  }
  screenPoints.reserve(worldPoints.size());
  buildLengths(worldPoints, worldLengths);
  findMidpoint();
}

PolylinePath::PolylinePath(std::vector<Vector2<double>> points, POILabel* pathLabel)
    : label(pathLabel), worldPoints(std::move(points)) {
  screenPoints.reserve(worldPoints.size());
  buildLengths(worldPoints, worldLengths);
  findMidpoint();
}

// Takes the first point whose share of the total length reaches one half and interpolates back
// from it. Cumulative 0, 5, 11 gives shares 0, 0.4545, 1, so midSegment is 1 and midT is 0.0455 /
// 0.5455 = 0.083, half a unit past the second point.
void PolylinePath::findMidpoint() {
  midSegment = 0;
  midT = 0.0f;
  if (worldLengths.empty()) return;
  const float total = worldLengths.back().cumulative;
  float previous = 0.0f;
  for (size_t i = 0; i < worldLengths.size(); ++i) {
    // When all points coincide this is 0 / 0; NaN fails both tests, so the middle stays at the
    // first point.
    const float r = worldLengths[i].cumulative / total;
    if (r == 0.5f) {
      midSegment = static_cast<int32_t>(i);
      break;
    }
    if (r > 0.5f) {
      midSegment = static_cast<int32_t>(i) - 1;
      midT = (0.5f - previous) / (r - previous);
      break;
    }
    previous = r;
  }
  const Vector2<double>& a = worldPoints[static_cast<size_t>(midSegment)];
  const Vector2<double>& b = static_cast<size_t>(midSegment) + 1 < worldPoints.size()
                                 ? worldPoints[static_cast<size_t>(midSegment) + 1]
                                 : a;
  const double t = midT;
  midpoint = Vector2<double>(a.x * (1.0 - t) + b.x * t, a.y * (1.0 - t) + b.y * t);
  midSegmentRect.minX = clampToInt(std::min(a.x, b.x));
  midSegmentRect.maxX = clampToInt(std::max(a.x, b.x));
  midSegmentRect.maxY = clampToInt(std::max(a.y, b.y));
  midSegmentRect.minY = clampToInt(std::min(a.y, b.y));
}

// Moves a position along the path by distance, negative for backward. With cumulative 0, 5, 11,
// segment 0 and t 0.5 (2.5 along), distance 4 gives target 6.5, so segment 1 and t = 1.5 / 6 =
// 0.25. A target off either end returns false and leaves segment and t unchanged.
bool PolylinePath::seek(int32_t& segment, float& t, float distance) const {
  const std::vector<Length>& lengths = activeLengths();
  const size_t count = lengths.size();
  if (count < 2 || segment < 0 || static_cast<size_t>(segment) + 1 >= count) return false;
  const auto s = static_cast<size_t>(segment);
  const float target = lengths[s].cumulative + t * lengths[s + 1].segment + distance;
  auto matches = [&](size_t k) { return lengths[k].cumulative <= target && target <= lengths[k + 1].cumulative; };
  auto place = [&](size_t k) {
    segment = static_cast<int32_t>(k);
    const float length = lengths[k + 1].segment;
    t = length > 0.0f ? (target - lengths[k].cumulative) / length : 0.0f;
    return true;
  };
  if (distance > 0.0f) {
    for (size_t k = s; k + 1 < count; ++k) {
      if (matches(k)) return place(k);
    }
  } else {
    for (size_t k = s + 1; k-- > 0;) {
      if (matches(k)) return place(k);
    }
  }
  return false;
}

bool PolylinePath::advance(float distance) {
  if (distance == 0.0f) return true;
  if (static_cast<size_t>(cursorSegment) + 1 >= worldPoints.size()) {
    cursorSegment = 0;
    return false;
  }
  return seek(cursorSegment, cursorT, distance);
}

// Factor from label pixels to the units of the path: the world size of a pixel in world mode, else
// the tilt factor at the midpoint's screen height, or 1 when the midpoint does not project.
float PolylinePath::getLabelScale(ViewContext* view) {
  if (worldMode) return view->getPixelWorldSizeX();
  Vector2<float> screen;
  Camera& camera = view->getCamera();
  if (camera.worldToScreen(midpoint, screen)) return camera.tiltLabelShift(screen.y, 1.0f);
  return 1.0f;
}

bool PolylinePath::fits(ViewContext* view, uint16_t textWidth) {
  if (!label || label->text1.glyphBoxes.empty() || !view) return false;
  cursorSegment = 0;
  cursorT = 0.0f;
  // Five glyphs, spacing 2 and textWidth 60 need 4 * 2 + 60 = 68; at scale 0.5 required is 34, and
  // a path of exactly 34 fits.
  const float n = letterSpacing * static_cast<float>(label->text1.glyphBoxes.size() - 1) + textWidth;
  float scale = 1.0f, available = 0.0f;
  if (worldMode) {
    scale = view->getPixelWorldSizeX();
    available = getLength();
  } else {
    Camera& camera = view->getCamera();
    scale = getLabelScale(view);
    screenPoints.clear();
    for (const Vector2<double>& p : worldPoints) {
      Vector2<float> s(0.0f, 0.0f);
      camera.worldToScreen(p, s);
      // Pushed whatever worldToScreen returned, so that an index means the same point in
      // screenPoints and worldPoints.
      screenPoints.push_back(s);
    }
    buildLengths(screenPoints, screenLengths);
    available = screenLengths.empty() ? 0.0f : screenLengths.back().cumulative;
  }
  const int required = static_cast<int>(scale * static_cast<float>(static_cast<int>(n)));
  return available >= static_cast<float>(required);
}

Vector2<float> PolylinePath::screenPosition(int32_t segment, float t, ViewContext* view) const {
  if (!worldMode) return positionOn(screenPoints, segment, t);
  Vector2<float> screen(0.0f, 0.0f);
  view->getCamera().worldToScreen(positionOn(worldPoints, segment, t), screen);
  return screen;
}

bool PolylinePath::layout(ViewContext* view) {
  glyphBoxes.clear();
  vertices.clear();
  texCoords.clear();
  glyphBounds = ScreenBounds();
  if (!label || !view || !label->text1.rendered || label->texCoords.size() < 4) return false;
  if (worldPoints.size() < 2 || worldPoints.size() < static_cast<size_t>(cursorSegment) + 1) return false;
  const std::vector<TexelPair>& glyphs = label->text1.glyphBoxes;
  if (glyphs.empty()) return false;
  // Screen mode reads the projection of this frame's fit test.
  if (!worldMode && screenLengths.size() != worldPoints.size()) return false;

  cursorSegment = midSegment;
  cursorT = midT;
  const float b = getLabelScale(view);
  const float W = label->text1.width, H = label->text1.height;
  if (static_cast<size_t>(cursorSegment) + 1 >= worldPoints.size()) {
    cursorSegment = 0;
    return false;
  }
  // Steps back half the run, letter gaps included, so the text is centred. If the path is too
  // short on that side, there is no layout.
  if (!advance(-(b * (letterSpacing * static_cast<float>(glyphs.size() - 1) + W)) / 2.0f)) return false;
  int32_t endSegment = cursorSegment;
  float endT = cursorT;
  if (b * W != 0.0f && !seek(endSegment, endT, b * W)) return false;
  const Vector2<float> start = screenPosition(cursorSegment, cursorT, view);
  const Vector2<float> end = screenPosition(endSegment, endT, view);

  const int32_t width = view->getWidth(), height = view->getHeight();
  viewportRect.minX = std::min(0, width);
  viewportRect.maxX = std::max(0, width);
  viewportRect.maxY = std::max(0, height);
  viewportRect.minY = std::min(0, height);

  // Text running leftward is laid the other way round, so it reads left to right.
  bool flip = false;
  const float dx = end.x - start.x, dy = end.y - start.y;
  const float length = std::sqrt(dx * dx + dy * dy);
  // dx / length is the cosine of the text's angle; at 0, straight up or down, the text flips too.
  if (keepUpright && length > 0.0f && dx / length <= 0.0f) flip = true;

  const size_t count = glyphs.size();
  for (size_t g = 0; g < count; ++g) {
    // Flipped text still walks forward along the path, so its glyphs are taken from last to first.
    const TexelPair& glyph = glyphs[flip ? count - 1 - g : g];
    if (!addGlyph(view, flip, b * W, b * H, b * glyph.first, b * glyph.second)) return false;
    if (static_cast<size_t>(cursorSegment) + 1 < worldPoints.size()) {
      advance(b * letterSpacing);
    } else {
      cursorSegment = 0;
    }
  }
  const float overlapY = std::min(glyphBounds.maxY, static_cast<float>(viewportRect.maxY)) -
                         std::max(glyphBounds.minY, static_cast<float>(viewportRect.minY));
  const float overlapX = std::min(glyphBounds.maxX, static_cast<float>(viewportRect.maxX)) -
                         std::max(glyphBounds.minX, static_cast<float>(viewportRect.minX));
  return overlapY >= 0.0f && overlapX >= 0.0f;
}

// Spans the glyph straight between the cursor before and after the step, x0 and x1 being scaled
// offsets into the text. False makes layout give up the whole label.
bool PolylinePath::addGlyph(ViewContext* view, bool flip, float textWidth, float textHeight, float x0, float x1) {
  Vector2<float> c[4];
  const int32_t startSegment = cursorSegment;
  const float startT = cursorT;
  if (x1 - x0 != 0.0f && !advance(x1 - x0)) return false;
  if (worldMode) {
    const Vector2<double> S = positionOn(worldPoints, startSegment, startT);
    const Vector2<double> E = positionOn(worldPoints, cursorSegment, cursorT);
    const double dx = E.x - S.x, dy = E.y - S.y;
    const double k = static_cast<double>(textHeight) / 2.0 *
                     static_cast<double>(static_cast<float>(1.0 / std::sqrt(dx * dx + dy * dy)));
    const Vector2<double> n(dy * k, -dx * k);
    Vector2<double> w[4];
    if (!flip) {
      w[0] = Vector2<double>(S.x - n.x, S.y - n.y);
      w[1] = Vector2<double>(S.x + n.x, S.y + n.y);
      w[2] = Vector2<double>(E.x - n.x, E.y - n.y);
      w[3] = Vector2<double>(E.x + n.x, E.y + n.y);
    } else {
      w[0] = Vector2<double>(E.x + n.x, E.y + n.y);
      w[1] = Vector2<double>(E.x - n.x, E.y - n.y);
      w[2] = Vector2<double>(S.x + n.x, S.y + n.y);
      w[3] = Vector2<double>(S.x - n.x, S.y - n.y);
    }
    Camera& camera = view->getCamera();
    for (int i = 0; i < 4; ++i) {
      c[i] = Vector2<float>(0.0f, 0.0f);
      camera.worldToScreen(w[i], c[i]);
    }
  } else {
    const Vector2<float> S = positionOn(screenPoints, startSegment, startT);
    const Vector2<float> E = positionOn(screenPoints, cursorSegment, cursorT);
    const float dx = E.x - S.x, dy = E.y - S.y;
    // n is perpendicular to the glyph's baseline and half the text height long: S (0,0), E (10,0)
    // and height 8 give k = 0.4 and n = (0,-4). The world branch uses the opposite signs, and c[0]
    // takes the upper left texel in both.
    const float k = textHeight / 2.0f * (1.0f / std::sqrt(dx * dx + dy * dy));
    const Vector2<float> n(dy * k, -dx * k);
    if (!flip) {
      c[0] = Vector2<float>(S.x + n.x, S.y + n.y);
      c[1] = Vector2<float>(S.x - n.x, S.y - n.y);
      c[2] = Vector2<float>(E.x + n.x, E.y + n.y);
      c[3] = Vector2<float>(E.x - n.x, E.y - n.y);
    } else {
      // Swapping both the ends and the sides rotates the quad by half a turn.
      c[0] = Vector2<float>(E.x - n.x, E.y - n.y);
      c[1] = Vector2<float>(E.x + n.x, E.y + n.y);
      c[2] = Vector2<float>(S.x - n.x, S.y - n.y);
      c[3] = Vector2<float>(S.x + n.x, S.y + n.y);
    }
  }
  ScreenBounds box;
  for (const Vector2<float>& p : c) box.extend(p.x, p.y);
  // Written as a negation so that NaN bounds fail as well as flat ones.
  if (!(box.maxX > box.minX && box.maxY > box.minY)) return false;
  const bool onScreen =
      static_cast<int>(std::min(box.maxX, static_cast<float>(viewportRect.maxX))) >=
          static_cast<int>(std::max(box.minX, static_cast<float>(viewportRect.minX))) &&
      static_cast<int>(std::min(box.maxY, static_cast<float>(viewportRect.maxY))) >=
          static_cast<int>(std::max(box.minY, static_cast<float>(viewportRect.minY)));
  // An off-screen glyph is skipped without an error: the cursor has already moved on, so later
  // glyphs keep their places.
  if (!onScreen) return true;
  glyphBounds.extend(box);
  glyphBoxes.push_back(box);
  // Two triangles sharing the edge from c[1] to c[2]; texels below must keep the same corner
  // order.
  const Vector2<float> order[6] = {c[0], c[1], c[2], c[2], c[1], c[3]};
  vertices.insert(vertices.end(), order, order + 6);
  const TexelPair& upperLeft = label->texCoords[0];
  const TexelPair& lowerRight = label->texCoords[3];
  const float span = static_cast<float>(lowerRight.first) - static_cast<float>(upperLeft.first);
  // Maps an offset in the text to a texel column: left edge 100, span 120, textWidth 60 and x 15
  // give 100 + 30 = 130.
  const auto slice = [&](float x) {
    return static_cast<uint16_t>(static_cast<long>(upperLeft.first) + std::lround(span * x / textWidth));
  };
  const uint16_t uS = slice(x0), uE = slice(x1);
  const uint16_t vU = upperLeft.second, vL = lowerRight.second;
  const TexelPair texels[6] = {{uS, vU}, {uS, vL}, {uE, vU}, {uE, vU}, {uS, vL}, {uE, vL}};
  texCoords.insert(texCoords.end(), texels, texels + 6);
  return true;
}

}  // namespace qel
