#include "samplemap/SampleCity.h"

#include <cmath>

namespace qel::tools {

namespace {

const char* const kAvenues[] = {"서문로 Seomun-ro", "시청로 Sicheong-ro", "중앙대로 Jungang-daero",
                                "동문로 Dongmun-ro", "항구로 Hanggu-ro"};
const char* const kStreets[] = {"강변길 Gangbyeon-gil", "시장길 Sijang-gil", "광장로 Gwangjang-ro",
                                "학교길 Hakgyo-gil", "북문로 Bungmun-ro"};

}  // namespace

SampleCity makeSampleCity() {
  SampleCity city;
  const double cx = city.centreX, cy = city.centreY;
  const double half = 3200.0;
  city.extent = {cx - half, cy - half, cx + half, cy + half};

  // The road grid runs through the centre: its lines lie at whole multiples of the
  // spacing from it, and every block, park and building sits inside one grid cell.
  const double spacing = 400.0;
  const double gridHalf = std::floor(half / spacing) * spacing;
  // A river south of the centre, two parks and the blocks of the grid around them.
  const double riverSouth = -1185.0, riverNorth = -815.0;  // one row of grid cells
  city.areas.push_back({1, {cx - half, cy + riverSouth, cx + half, cy + riverNorth}});
  city.areas.push_back({2, {cx + 415, cy + 415, cx + 785, cy + 785}});
  city.areas.push_back({2, {cx - 1185, cy + 15, cx - 815, cy + 385}});
  for (double bx = -gridHalf; bx < gridHalf; bx += spacing) {
    for (double by = -gridHalf; by < gridHalf; by += spacing) {
      const bool park = (bx == 400 && by == 400) || (bx == -1200 && by == 0);
      const bool river = by + spacing > riverSouth && by < riverNorth;
      if (park || river) continue;
      city.areas.push_back({3, {cx + bx + 15, cy + by + 15, cx + bx + spacing - 15, cy + by + spacing - 15}});
    }
  }

  // Buildings: four per block near the centre, taller towards it.
  int n = 0;
  for (double bx = -1600; bx < 1600; bx += spacing) {
    for (double by = -600; by < 1600; by += spacing) {
      if (by + spacing > riverSouth && by < riverNorth) continue;
      const bool park = (bx == 400 && by == 400) || (bx == -1200 && by == 0);
      if (park) continue;
      for (int i = 0; i < 4; ++i) {
        const double ox = cx + bx + 40 + (i % 2) * 170;
        const double oy = cy + by + 40 + (i / 2) * 170;
        const int floors = 2 + (n * 7) % 25;
        city.areas.push_back({6, {ox, oy, ox + 140, oy + 140}, floors});
        ++n;
      }
    }
  }

  // Roads on the grid lines: every other one is an avenue.
  int line = 0;
  for (double d = -gridHalf; d <= gridHalf; d += spacing, ++line) {
    const bool major = line % 2 == 0;
    const uint32_t stack = major ? 4 : 5;
    city.roads.push_back({stack, cx + d, cy - gridHalf, cx + d, cy + gridHalf,
                          major ? kAvenues[(line / 2) % 5] : kStreets[(line / 2) % 5]});
    city.roads.push_back({stack, cx - gridHalf, cy + d, cx + gridHalf, cy + d,
                          major ? kStreets[(line / 2 + 2) % 5] : kAvenues[(line / 2 + 1) % 5]});
  }
  // A diagonal avenue through the centre.
  city.roads.push_back({4, cx - gridHalf, cy - gridHalf, cx + gridHalf, cy + gridHalf, "대각로 Daegak-ro"});

  city.pois = {
      {cx + 200, cy + 200, "시청", "City Hall"},
      {cx + 600, cy + 600, "중앙공원", "Central Park"},
      {cx - 1000, cy + 200, "서문공원", "West Gate Park"},
      {cx - 200, cy + 600, "중앙역", "Central Station"},
      {cx + 1000, cy - 200, "시립도서관", "City Library"},
      {cx - 600, cy - 200, "전통시장", "Traditional Market"},
      {cx + 200, cy - 850, "강변나루", "Riverside Pier"},
      {cx + 1400, cy + 1000, "시립병원", "City Hospital"},
      {cx - 1400, cy - 200, "초등학교", "Elementary School"},
      {cx + 600, cy + 1400, "미술관", "Art Museum"},
  };
  return city;
}

}  // namespace qel::tools
