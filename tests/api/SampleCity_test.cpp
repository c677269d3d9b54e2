// The sample city's buildings and landmarks against the points the picture
// tests probe: no probe lies on a building lot or under a landmark.
#include <gtest/gtest.h>

#include <cmath>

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

}  // namespace
}  // namespace qel
