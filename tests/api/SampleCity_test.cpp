// The sample city's buildings and landmarks against the points the picture
// tests probe (no probe lies on a building lot or under a landmark), and
// where its ferry lines and streets end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <vector>

#include "samplemap/SampleCity.h"

namespace qel {
namespace {

bool insideRing(const tools::Ring& ring, tools::Pt p) {
  bool in = false;
  for (size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
    const tools::Pt a = ring[i], b = ring[j];
    if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) in = !in;
  }
  return in;
}

TEST(SampleCityTest, BuildingsOfSeveralShapesLandmarksAndProbesOffTheLots) {
  const tools::SampleCity city = tools::makeSampleCity();
  size_t squares = 0, others = 0, courtyards = 0, marked = 0;
  std::vector<const tools::Area*> buildings;
  for (const tools::Area& a : city.areas) {
    if (a.stack != tools::kStackBuilding) continue;
    buildings.push_back(&a);
    if (a.rings.size() > 1) ++courtyards;
    else if (a.rings[0].size() == 4) ++squares;
    else ++others;
    marked += a.posId != 0;
  }
  EXPECT_GT(squares, 0u);
  EXPECT_GT(others, 0u) << "L-shaped footprints";
  EXPECT_GT(courtyards, 0u) << "footprints with a courtyard";
  ASSERT_EQ(city.landmarks.size(), 3u);
  EXPECT_EQ(marked, 3u);
  const tools::CityProbes& p = city.probes;
  for (const tools::Pt probe : {p.river, p.riverIsland, p.park, p.pond, p.block, p.avenue, p.minorRoad, p.diagonalFrom,
                                p.diagonalTo}) {
    for (const tools::Area* b : buildings) EXPECT_FALSE(insideRing(b->rings[0], probe)) << probe.x << "," << probe.y;
    for (const tools::Landmark& l : city.landmarks) EXPECT_GT(std::hypot(l.at.x - probe.x, l.at.y - probe.y), 80.0);
  }
}

double segmentDistance(tools::Pt p, tools::Pt a, tools::Pt b) {
  const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
  const double t = len2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0, 1.0) : 0.0;
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

double lineDistance(const std::vector<tools::Pt>& line, tools::Pt p) {
  double best = 1e18;
  for (size_t i = 0; i + 1 < line.size(); ++i) best = std::min(best, segmentDistance(p, line[i], line[i + 1]));
  return best;
}

double ringDistance(const tools::Ring& ring, tools::Pt p) {
  std::vector<tools::Pt> closed(ring);
  closed.push_back(ring.front());
  return lineDistance(closed, p);
}

// Metres from p to the nearest outline of an area of the stack.
double areaDistance(const tools::SampleCity& city, uint32_t stack, tools::Pt p) {
  double best = 1e18;
  for (const tools::Area& a : city.areas) {
    if (a.stack != stack) continue;
    for (const tools::Ring& r : a.rings) best = std::min(best, ringDistance(r, p));
  }
  return best;
}

TEST(SampleCityTest, FerryLinesRunFromTheHarbourToAnIslandShore) {
  const tools::SampleCity city = tools::makeSampleCity();
  ASSERT_EQ(city.ferries.size(), 2u);
  // The sea is the water area whose holes are the islands.
  const tools::Area* sea = nullptr;
  for (const tools::Area& a : city.areas) {
    if (a.stack == tools::kStackWater && (!sea || a.rings.size() > sea->rings.size())) sea = &a;
  }
  ASSERT_TRUE(sea && sea->rings.size() >= 3);
  std::vector<size_t> landed;
  for (const tools::Road& ferry : city.ferries) {
    const tools::Pt end = ferry.points.back();
    size_t nearest = 0;
    double best = 1e18;
    for (size_t i = 1; i < sea->rings.size(); ++i) {
      const double d = ringDistance(sea->rings[i], end);
      if (d < best) best = d, nearest = i;
    }
    // A metre is a fifth of a pixel at level 17.
    EXPECT_LT(best, 1.0) << ferry.name << " ends " << best << " m from an island's shore";
    landed.push_back(nearest);
    EXPECT_LT(ringDistance(sea->rings[0], ferry.points.front()), 60.0) << ferry.name << " leaves from the harbour";
  }
  EXPECT_NE(landed[0], landed[1]) << "each ferry goes to its own island";
}

// A street of the grid ends where another street crosses or meets it, or
// where water, a park, the ring road or a roundabout stops it: never in a
// stub past the last street that crosses it.
TEST(SampleCityTest, GridStreetsEndAtAJunctionOrWhereSomethingStopsThem) {
  const tools::SampleCity city = tools::makeSampleCity();
  size_t ends = 0;
  std::vector<std::string> loose;
  for (const tools::Road& r : city.roads) {
    // Grid streets carry the number of their grid line at the end of the name.
    if (r.name.empty() || !std::isdigit(static_cast<unsigned char>(r.name.back()))) continue;
    for (const tools::Pt end : {r.points.front(), r.points.back()}) {
      ++ends;
      double street = 1e18, motorway = 1e18;
      for (const tools::Road& o : city.roads) {
        if (&o == &r) continue;
        double& nearest = o.roadClass == tools::kMotorway ? motorway : street;
        nearest = std::min(nearest, lineDistance(o.points, end));
      }
      const bool stopped = street < 1.0 || motorway < 45.0 || areaDistance(city, tools::kStackWater, end) < 45.0 ||
                           areaDistance(city, tools::kStackPark, end) < 5.0;
      if (!stopped) {
        loose.push_back(r.name + " at " + std::to_string(end.x - city.centreX) + "," +
                        std::to_string(end.y - city.centreY));
      }
    }
  }
  EXPECT_GT(ends, 100u);
  EXPECT_TRUE(loose.empty()) << loose.size() << " street ends stick out, the first: " << loose.front();
}

}  // namespace
}  // namespace qel
