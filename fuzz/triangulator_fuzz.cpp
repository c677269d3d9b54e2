// The polygon triangulator on polygons made from arbitrary bytes, in two kinds
// chosen by the first byte's bit 2.
// Stars: each ring is star-shaped around the tile centre (angles strictly
// increasing over a full turn, one radius per vertex), so the polygon is simple:
// the outline's radii lie in 4000..8000 and the one optional hole's in
// 500..3500. The triangles must then cover exactly the outline's area less the
// hole's.
// Grid rings: every byte is a point of a 16 x 16 grid (low and high nibble), so
// rings touch, cross and run along themselves and each other all the time; the
// first byte's bits 0-1 give the number of holes, and the bytes are split evenly
// among the rings. Every triangle must then index the rings' points and turn
// counter-clockwise.
// With the first byte's bit 3 set, both kinds are triangulated by the sweep alone
// (the method that finishes what the ear search leaves), under the same checks.
#include <cmath>

#include "FuzzSupport.h"
#include "MapEngine/Util/PolygonTriangulator.h"

namespace {

using Ring = std::vector<qel::Vector2<float>>;

// The polygon's triangles, by the sweep alone when asked.
std::vector<uint16_t> triangulate(const std::vector<Ring>& rings, bool sweepOnly) {
  return sweepOnly ? qel::triangulatePolygonBySweep(rings) : qel::triangulatePolygon(rings);
}

double ringArea(const Ring& r) {
  double a = 0;
  for (size_t i = 0, j = r.size() - 1; i < r.size(); j = i++)
    a += (double(r[j].x) * r[i].y - double(r[i].x) * r[j].y);
  return a / 2;
}

// Reads vertices as (radius, angle step) byte pairs, the first at angle 0,
// until the next step would complete the turn; empty when the bytes end
// first. Steps of 1 to 30 degrees keep every edge of the outline farther from
// the centre than any vertex of the hole.
Ring starRing(const uint8_t*& p, const uint8_t* end, double rMin, double rMax, bool clockwise) {
  Ring ring;
  double angle = 0;
  for (;;) {
    if (p + 2 > end) return Ring();
    const double r = rMin + (rMax - rMin) * p[0] / 255.0;
    const double a = clockwise ? -angle : angle;
    ring.emplace_back(float(std::round(8192 + r * std::cos(a))), float(std::round(8192 + r * std::sin(a))));
    angle += (1 + p[1] % 30) * M_PI / 180;
    p += 2;
    if (angle >= 2 * M_PI) return ring;
  }
}

// Twice the signed area of the triangle.
double turn(const qel::Vector2<float>& a, const qel::Vector2<float>& b, const qel::Vector2<float>& c) {
  return (double(b.x) - a.x) * (double(c.y) - a.y) - (double(b.y) - a.y) * (double(c.x) - a.x);
}

void gridRings(const uint8_t* data, size_t size) {
  const size_t ringCount = 1 + (data[0] & 3);
  const size_t perRing = (size - 1) / ringCount;
  if (perRing < 3) return;
  std::vector<Ring> rings(ringCount);
  std::vector<qel::Vector2<float>> all;
  for (size_t r = 0; r < ringCount; ++r) {
    for (size_t i = 0; i < perRing; ++i) {
      const uint8_t b = data[1 + r * perRing + i];
      rings[r].emplace_back(float(b & 15), float(b >> 4));
    }
    all.insert(all.end(), rings[r].begin(), rings[r].end());
  }
  const std::vector<uint16_t> indices = triangulate(rings, data[0] & 8);
  qel::fuzz::require(indices.size() % 3 == 0);
  for (size_t t = 0; t < indices.size(); t += 3) {
    qel::fuzz::require(indices[t] < all.size() && indices[t + 1] < all.size() && indices[t + 2] < all.size());
    qel::fuzz::require(turn(all[indices[t]], all[indices[t + 1]], all[indices[t + 2]]) > 0);
  }
}

}  // namespace

QEL_FUZZ_QUIET_LOG()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  if (data[0] & 4) {
    gridRings(data, size);
    return 0;
  }
  const bool withHole = data[0] & 1;
  const uint8_t* p = data + 1;
  const uint8_t* end = data + size;
  const uint8_t* holeStart = data + 1 + (size - 1) / 2;
  std::vector<Ring> rings;
  rings.push_back(starRing(p, withHole ? holeStart : end, 4000, 8000, data[0] & 2));
  if (rings[0].size() < 3) return 0;
  if (withHole) {
    p = holeStart;
    Ring hole = starRing(p, end, 500, 3500, !(data[0] & 2));
    if (hole.size() >= 3) rings.push_back(std::move(hole));
  }

  size_t points = 0;
  for (const Ring& r : rings) points += r.size();
  const std::vector<uint16_t> indices = triangulate(rings, data[0] & 8);
  qel::fuzz::require(indices.size() % 3 == 0);
  std::vector<qel::Vector2<float>> all;
  for (const Ring& r : rings) all.insert(all.end(), r.begin(), r.end());
  double sum = 0;
  for (size_t t = 0; t < indices.size(); t += 3) {
    qel::fuzz::require(indices[t] < points && indices[t + 1] < points && indices[t + 2] < points);
    const auto& a = all[indices[t]];
    const auto& b = all[indices[t + 1]];
    const auto& c = all[indices[t + 2]];
    sum += std::fabs(((double(b.x) - a.x) * (double(c.y) - a.y) - (double(b.y) - a.y) * (double(c.x) - a.x)) / 2);
  }
  double expected = std::fabs(ringArea(rings[0]));
  if (rings.size() > 1) expected -= std::fabs(ringArea(rings[1]));
  qel::fuzz::require(std::fabs(sum - expected) <= 1e-6 * std::fabs(ringArea(rings[0])) + 1.0);
  return 0;
}
