// A made-up coastal city around the engine's default centre, in map metres
// (spherical Mercator): a sea with a curved shore and islands, a meandering
// river with an island, parks with ponds, a warped street grid of irregular
// blocks, four road classes with a ring road, roundabouts and bridges,
// dashed ferry lines to the islands, buildings with floor counts and POIs with Korean and Latin names.
//
// Everything is computed from fixed formulas and a fixed hash, so the city is
// the same on every run. Each kind of content is made by its own function in
// SampleCity.cpp, so new kinds can be added beside them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qel::tools {

struct Pt {
  double x = 0, y = 0;
};

using Ring = std::vector<Pt>;  // open: the last point does not repeat the first

struct WorldRect {
  double minX, minY, maxX, maxY;
};

// Polygon stacks of the city layer. The numbers are the stack codes of the
// layer document and the style sheet.
enum AreaStack : uint32_t {
  kStackWater = 1,
  kStackPark = 2,
  kStackBlock = 3,
  kStackBuilding = 6,
  kStackUrban = 7,
  kStackBridge = 8,
  // Names laid along the roads that carry them (the road-name line stack).
  kStackRoadName = 900,
  // Ferry lines from the harbour to the islands, drawn dashed.
  kStackFerry = 950,
  // The river's centre line, drawn over its area where the area is too thin to see.
  kStackRiverLine = 960,
};

// A polygon: the first ring is the outline, the others are holes.
struct Area {
  uint32_t stack = kStackBlock;
  std::vector<Ring> rings;
  int floors = 0;       // buildings only
  uint32_t posId = 0;   // buildings a landmark model stands for
  int minTileLevel = 0;  // not written into tiles below this level
};

enum RoadClass : int { kMotorway = 0, kPrimary = 1, kSecondary = 2, kMinor = 3, kRoadClassCount = 4 };

struct Road {
  RoadClass roadClass = kMinor;
  std::vector<Pt> points;  // a closed road repeats its first point at the end
  std::string name;
  uint32_t krvlink = 0;  // the traffic link the road carries, 0 for none
  bool nameAlong = false;  // the name is drawn along the road
};

// Icons of the sample icon bundle, one per POI category (the bundle order).
enum PoiIcon : int { kIconHall, kIconPark, kIconStation, kIconLibrary, kIconMarket, kIconPier, kIconHospital,
                     kIconSchool, kIconMuseum, kIconCafe, kIconShop, kIconCharger, kIconCount };

struct Poi {
  double x, y;
  std::string name;   // Korean
  std::string latin;  // the second line; empty only for a one-line label
  PoiIcon icon = kIconShop;
  int grade = 5;      // a smaller grade wins collisions
  int lineMode = 3;   // 3: two stacked lines (needs `latin`); 1: one line
};

// A place name drawn without an icon (the town, its districts, the far
// towns, the sea, the river) at the view levels from minLevel to maxLevel.
struct Place {
  Pt at;
  std::string name;   // Korean
  std::string latin;  // the second line
  int minLevel, maxLevel;
  int grade;  // a smaller grade wins collisions
};

// The icon's image name in the bundle and its category number (1-based).
const char* poiIconName(PoiIcon icon);
inline int poiCategory(PoiIcon icon) { return static_cast<int>(icon) + 1; }

// A 3D landmark model standing on a building's lot (the building carries the
// same posId), scaled from the model's units to metres.
struct Landmark {
  Pt at;
  std::string model;
  float scale[3];
  float angle;
  uint32_t posId;
};

// Points the tests and the demo look at, taken from the generated features.
struct CityProbes {
  Pt river;        // open water in the river
  Pt riverIsland;  // land inside the river's hole
  Pt park;         // grass in the central park
  Pt pond;         // water seen through the park's hole
  Pt block;        // inside a city block, away from every road
  Pt avenue;       // on a primary road, away from junctions
  Pt minorRoad;    // on a minor street that runs north-south, away from junctions
  Pt diagonalFrom, diagonalTo;  // a straight stretch of the diagonal avenue, on land
  uint32_t avenueLink = 0;      // the traffic link of the road under `avenue`
  Pt shops;        // the middle of the cluster of shops whose labels collide at level 15
  Pt ferry;        // on the ferry line where it runs due south over open sea
};

struct SampleCity {
  double centreX = 14135678.0;
  double centreY = 4518253.0;
  std::vector<Area> areas;
  std::vector<Road> roads;
  // Ferry lines over the sea (only their points are used).
  std::vector<Road> ferries;
  std::vector<Poi> pois;
  // The points of the custom POI layer: a table packaged with the map, not cut into tiles.
  std::vector<Poi> customPois;
  std::vector<Landmark> landmarks;
  std::vector<Place> places;
  // The river's centre line (its area is the water polygon).
  std::vector<Pt> riverLine;
  // Tiles of levels up to kWideLevelMax cover the region, finer ones the town.
  WorldRect region;
  WorldRect town;
  CityProbes probes;
};

constexpr int kWideLevelMax = 14;
// The river's centre line is drawn up to this level; finer levels show its area well.
constexpr int kRiverLineMaxLevel = 13;

SampleCity makeSampleCity();

}  // namespace qel::tools
