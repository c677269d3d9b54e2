// A made-up city around the engine's default centre, in map metres: a river,
// parks and blocks, a grid of named roads, buildings with floor counts and
// POIs with Korean and Latin names.
#pragma once

#include <string>
#include <vector>

namespace qel::tools {

struct WorldRect {
  double minX, minY, maxX, maxY;
};

struct Area {
  uint32_t stack;  // 1 water, 2 park, 3 block, 6 building
  WorldRect rect;
  int floors = 0;  // buildings only
};

struct Road {
  uint32_t stack;  // 4 major, 5 minor
  double x1, y1, x2, y2;
  std::string name;
};

struct Poi {
  double x, y;
  std::string name;   // Korean
  std::string latin;
};

struct SampleCity {
  double centreX = 14135678.0;
  double centreY = 4518253.0;
  std::vector<Area> areas;
  std::vector<Road> roads;
  std::vector<Poi> pois;
  WorldRect extent;
};

SampleCity makeSampleCity();

}  // namespace qel::tools
