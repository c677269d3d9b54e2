#include "samplemap/SampleCity.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace qel::tools {

namespace {

constexpr double kPi = 3.14159265358979323846;

// ---- Small geometry helpers (local metres, centre at 0,0) ----

double hash01(int i, int salt) {
  uint32_t h = static_cast<uint32_t>(i) * 0x9E3779B1u + static_cast<uint32_t>(salt) * 0x85EBCA77u;
  h ^= h >> 16;
  h *= 0x7FEB352Du;
  h ^= h >> 15;
  h *= 0x846CA68Bu;
  h ^= h >> 16;
  return (h & 0xFFFFFF) / double(0x1000000);
}

double dist(Pt a, Pt b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Distance from p to the segment a-b and the segment parameter of the nearest point.
double segmentDistance(Pt p, Pt a, Pt b, double* t) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double len2 = dx * dx + dy * dy;
  double u = len2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0.0;
  u = std::min(1.0, std::max(0.0, u));
  if (t) *t = u;
  return std::hypot(p.x - (a.x + u * dx), p.y - (a.y + u * dy));
}

bool insideRing(const Ring& ring, Pt p) {
  bool in = false;
  for (size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
    const Pt a = ring[i], b = ring[j];
    if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) in = !in;
  }
  return in;
}

double ringArea(const Ring& ring) {
  double s = 0;
  for (size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) s += (ring[j].x + ring[i].x) * (ring[j].y - ring[i].y);
  return std::fabs(s) * 0.5;
}

Pt ringCentroid(const Ring& ring) {
  Pt c;
  for (const Pt& p : ring) c.x += p.x, c.y += p.y;
  c.x /= ring.size();
  c.y /= ring.size();
  return c;
}

// Keeps the part of the ring where a*x + b*y <= c.
Ring clipHalfPlane(const Ring& ring, double a, double b, double c) {
  Ring out;
  for (size_t i = 0; i < ring.size(); ++i) {
    const Pt p = ring[i], q = ring[(i + 1) % ring.size()];
    const double fp = a * p.x + b * p.y - c, fq = a * q.x + b * q.y - c;
    if (fp <= 0) out.push_back(p);
    if ((fp <= 0) != (fq <= 0)) {
      const double t = fp / (fp - fq);
      out.push_back({p.x + t * (q.x - p.x), p.y + t * (q.y - p.y)});
    }
  }
  return out;
}

// A smooth curve through the control points (Catmull-Rom), `steps` points per span.
std::vector<Pt> smoothCurve(const std::vector<Pt>& c, int steps) {
  std::vector<Pt> out;
  for (size_t i = 0; i + 1 < c.size(); ++i) {
    const Pt p0 = c[i == 0 ? 0 : i - 1], p1 = c[i], p2 = c[i + 1], p3 = c[std::min(i + 2, c.size() - 1)];
    for (int k = 0; k < steps; ++k) {
      const double t = double(k) / steps, t2 = t * t, t3 = t2 * t;
      auto f = [&](double a, double b, double cc, double d) {
        return 0.5 * (2 * b + (-a + cc) * t + (2 * a - 5 * b + 4 * cc - d) * t2 + (-a + 3 * b - 3 * cc + d) * t3);
      };
      out.push_back({f(p0.x, p1.x, p2.x, p3.x), f(p0.y, p1.y, p2.y, p3.y)});
    }
  }
  out.push_back(c.back());
  return out;
}

// Points along the line every `step` metres or less.
std::vector<Pt> densify(const std::vector<Pt>& line, double step) {
  std::vector<Pt> out;
  for (size_t i = 0; i + 1 < line.size(); ++i) {
    const int n = std::max(1, static_cast<int>(std::ceil(dist(line[i], line[i + 1]) / step)));
    for (int k = 0; k < n; ++k) {
      const double t = double(k) / n;
      out.push_back({line[i].x + t * (line[i + 1].x - line[i].x), line[i].y + t * (line[i + 1].y - line[i].y)});
    }
  }
  if (!line.empty()) out.push_back(line.back());
  return out;
}

// The line shifted sideways by offset(i) metres (positive to the left of its direction).
std::vector<Pt> offsetLine(const std::vector<Pt>& line, const std::function<double(size_t)>& offset) {
  std::vector<Pt> out;
  for (size_t i = 0; i < line.size(); ++i) {
    const Pt a = line[i == 0 ? 0 : i - 1], b = line[std::min(i + 1, line.size() - 1)];
    const double len = std::max(1e-9, dist(a, b));
    const double nx = -(b.y - a.y) / len, ny = (b.x - a.x) / len;
    const double d = offset(i);
    out.push_back({line[i].x + nx * d, line[i].y + ny * d});
  }
  return out;
}

// Pieces of the line where cut() is false; each boundary is found by bisection.
std::vector<std::vector<Pt>> splitLine(const std::vector<Pt>& line, const std::function<bool(Pt)>& cut) {
  std::vector<std::vector<Pt>> pieces;
  std::vector<Pt> current;
  auto boundary = [&](Pt in, Pt out) {
    for (int k = 0; k < 12; ++k) {
      const Pt m{(in.x + out.x) / 2, (in.y + out.y) / 2};
      (cut(m) ? out : in) = m;
    }
    return in;
  };
  bool prevCut = true;
  for (size_t i = 0; i < line.size(); ++i) {
    const bool c = cut(line[i]);
    if (!c) {
      if (prevCut && i > 0) current.push_back(boundary(line[i], line[i - 1]));
      current.push_back(line[i]);
    } else if (!prevCut) {
      current.push_back(boundary(line[i - 1], line[i]));
      if (current.size() >= 2) pieces.push_back(std::move(current));
      current.clear();
    }
    prevCut = c;
  }
  if (current.size() >= 2) pieces.push_back(std::move(current));
  return pieces;
}

double lineLength(const std::vector<Pt>& l) {
  double s = 0;
  for (size_t i = 0; i + 1 < l.size(); ++i) s += dist(l[i], l[i + 1]);
  return s;
}

// A closed shape around a centre: radius(angle), n points.
Ring blob(Pt c, int n, const std::function<double(double)>& radius, double rotation = 0) {
  Ring r;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * kPi * i / n;
    const double rr = radius(a);
    r.push_back({c.x + rr * std::cos(a + rotation), c.y + rr * std::sin(a + rotation)});
  }
  return r;
}

// A rounded rectangle (superellipse) with half axes a, b.
Ring superEllipse(Pt c, double a, double b, double exponent, double rotation, int n) {
  Ring r;
  for (int i = 0; i < n; ++i) {
    const double t = 2 * kPi * i / n;
    const double ct = std::cos(t), st = std::sin(t);
    const double x = a * std::copysign(std::pow(std::fabs(ct), 2 / exponent), ct);
    const double y = b * std::copysign(std::pow(std::fabs(st), 2 / exponent), st);
    r.push_back({c.x + x * std::cos(rotation) - y * std::sin(rotation), c.y + x * std::sin(rotation) + y * std::cos(rotation)});
  }
  return r;
}

Ring reversed(Ring r) {
  std::reverse(r.begin(), r.end());
  return r;
}

// ---- The city's shape ----

// The shore: land lies north of it.
double coastY(double x) {
  const double town = -3300 + 320 * std::sin(x / 1500 + 0.4) + 140 * std::sin(x / 610 + 2.0) + 60 * std::sin(x / 230) -
                      700 * std::exp(-std::pow((x - 2600) / 1100, 2));
  // Far from the town the shore swings in wide bays and headlands.
  const double far = std::min(1.0, std::max(0.0, (std::fabs(x) - 6000) / 14000));
  const double wide = 9000 * std::sin(x / 41000 + 0.7) + 4000 * std::sin(x / 13000 + 2.1) + 1500 * std::sin(x / 4700) -
                      9000 * std::sin(0.7);
  return town + far * wide;
}

bool inSea(Pt p, double margin) { return p.y < coastY(p.x) + margin; }

// The street grid is a rectangular grid bent by a smooth field.
Pt warp(double u, double v) {
  return {u + 70 * std::sin(v / 950 + 0.3) + 40 * std::sin(u / 1300),
          v + 55 * std::sin(u / 1100 + 1.1) + 35 * std::cos(v / 720)};
}

constexpr double kGridHalf = 4600;
const Pt kUrbanCentre{0, 300};
constexpr double kUrbanRadius = 4500;
const Pt kRingCentre{0, 450};

double ringRadius(double angle) { return 3300 * (1 + 0.04 * std::sin(2 * angle + 0.5)); }

double ringOffset(Pt p) {
  const double a = std::atan2(p.y - kRingCentre.y, p.x - kRingCentre.x);
  return dist(p, kRingCentre) - ringRadius(a);
}

// The grid lines on one axis: spacings of 170 to 320 m, line 0 through the centre.
std::vector<std::pair<int, double>> gridLines(int salt) {
  std::vector<std::pair<int, double>> lines{{0, 0.0}};
  double at = 0;
  for (int i = 1; at < kGridHalf; ++i) {
    at += 170 + 150 * hash01(i, salt);
    lines.push_back({i, at});
  }
  at = 0;
  for (int i = -1; at > -kGridHalf; --i) {
    at -= 170 + 150 * hash01(i, salt);
    lines.insert(lines.begin(), {i, at});
  }
  return lines;
}

RoadClass gridClass(int index) {
  if (index % 4 == 0) return kPrimary;
  if (index % 2 == 0) return kSecondary;
  return kMinor;
}

// The river: its centre line with the half width at each point.
struct River {
  std::vector<Pt> centre;
  std::vector<double> halfWidth;
  size_t islandFrom = 0, islandTo = 0;  // centre-line range of the island

  struct Chunk {
    size_t from, to;
    double minX, minY, maxX, maxY, maxHalfWidth;
  };
  std::vector<Chunk> chunks;

  void index() {
    for (size_t i = 0; i + 1 < centre.size(); i += 16) {
      Chunk c{i, std::min(i + 16, centre.size() - 1), 1e18, 1e18, -1e18, -1e18, 0};
      for (size_t k = c.from; k <= c.to; ++k) {
        c.minX = std::min(c.minX, centre[k].x), c.maxX = std::max(c.maxX, centre[k].x);
        c.minY = std::min(c.minY, centre[k].y), c.maxY = std::max(c.maxY, centre[k].y);
        c.maxHalfWidth = std::max(c.maxHalfWidth, halfWidth[k]);
      }
      chunks.push_back(c);
    }
  }

  // Distance to the centre line minus the half width there (negative in the water),
  // exact up to 500 m from the banks.
  double edgeDistance(Pt p) const {
    double best = 1e9;
    for (const Chunk& c : chunks) {
      const double dx = std::max({c.minX - p.x, 0.0, p.x - c.maxX}), dy = std::max({c.minY - p.y, 0.0, p.y - c.maxY});
      if (std::hypot(dx, dy) - c.maxHalfWidth > std::min(best, 500.0)) continue;
      for (size_t i = c.from; i < c.to; ++i) {
        double t = 0;
        const double d = segmentDistance(p, centre[i], centre[i + 1], &t);
        best = std::min(best, d - (halfWidth[i] + t * (halfWidth[i + 1] - halfWidth[i])));
      }
    }
    return best;
  }
};

struct Builder {
  SampleCity& city;
  River river;
  std::vector<Ring> parks;           // park outlines, where side streets stop
  std::vector<Pt> roundabouts;       // centres
  std::vector<Ring> blockPieces;     // the blocks, for buildings and probes
  std::vector<Ring> islands;         // the sea's islands, where the ferries land
  size_t plazaBlock = 0;             // a block left without buildings

  void add(uint32_t stack, std::vector<Ring> rings, int minTileLevel = 0, int floors = 0) {
    Area a;
    a.stack = stack;
    a.rings = std::move(rings);
    a.minTileLevel = minTileLevel;
    a.floors = floors;
    city.areas.push_back(std::move(a));
  }
  void addRoad(RoadClass c, std::vector<Pt> points, const std::string& name) {
    if (points.size() >= 2 && lineLength(points) > 100) city.roads.push_back({c, std::move(points), name});
  }

  void addUrbanArea();
  void addSea();
  void addCountryside();
  void addRiver();
  void addParks();
  void addRoundabouts();
  void addStreetGrid();
  void addDiagonal();
  void addRingAndMotorways();
  void addRiversideRoads();
  void addBridges();
  void addBlocks();
  void addBuildings();
  void addLandmarks();
  void addPlaces();
  void addPois();
  void addCustomPois();
  void addNamedCurves();
  void findProbes();
  void addTrafficLinks();
  void addFerries();
  void toWorld();

  // Where a road of this class may not run.
  bool blocked(RoadClass c, Pt p) const {
    if (inSea(p, 15)) return true;
    for (const Pt& r : roundabouts) {
      if (dist(p, r) < 30) return true;
    }
    if (c == kMotorway || c == kPrimary) return false;  // they cross water and parks on bridges
    if (river.edgeDistance(p) < 20) return true;
    for (const Ring& park : parks) {
      if (insideRing(park, p)) return true;
    }
    return c == kMinor && std::fabs(ringOffset(p)) < 30;
  }
  void addClipped(RoadClass c, const std::vector<Pt>& line, const std::string& name) {
    for (auto& piece : splitLine(line, [&](Pt p) { return blocked(c, p); })) addRoad(c, std::move(piece), name);
  }
};

// The built-up area, under blocks and water.
void Builder::addUrbanArea() {
  add(kStackUrban, {blob(kUrbanCentre, 180, [](double a) {
        return (kUrbanRadius + 250) * (1 + 0.06 * std::sin(3 * a) + 0.04 * std::sin(7 * a + 1));
      })});
}

// Beyond the town: a lake with an island and three far towns the motorways lead to.
void Builder::addCountryside() {
  const Pt lake{35000, 45000};
  add(kStackWater, {blob(lake, 160, [](double a) { return 6000 * (1 + 0.2 * std::sin(3 * a + 1) + 0.1 * std::sin(7 * a)); }),
                    reversed(blob({36000, 46000}, 48, [](double a) { return 900 * (1 + 0.2 * std::sin(2 * a)); }))});
  for (const Pt& town : {Pt{-120000, 60000}, Pt{110000, 20000}, Pt{8000, 100000}}) {
    add(kStackUrban, {blob(town, 64, [](double a) { return 5000 * (1 + 0.15 * std::sin(3 * a) + 0.08 * std::sin(5 * a + 2)); })});
  }
}

// The sea south of the shore, with three islands as holes.
void Builder::addSea() {
  Ring sea;
  for (double x = -260000; x <= 260000;) {
    sea.push_back({x, coastY(x)});
    x += std::fabs(x) < 12000 ? 100 : 800;
  }
  sea.push_back({260000, -260000});
  sea.push_back({-260000, -260000});
  std::vector<Ring> rings{sea};
  const struct {
    Pt c;
    double r;
  } defs[] = {{{-1800, -5000}, 380}, {{4300, -5400}, 650}, {{-6200, -5900}, 500}};
  for (const auto& is : defs) {
    islands.push_back(
        blob(is.c, 72, [&](double a) { return is.r * (1 + 0.18 * std::sin(3 * a) + 0.1 * std::cos(5 * a)); }));
    rings.push_back(reversed(islands.back()));
  }
  add(kStackWater, std::move(rings));
}

// A river from the north-west hills into the bay, wider downstream, with an
// island (a hole) where it widens west of the centre.
void Builder::addRiver() {
  const std::vector<Pt> control = {{-70000, 52000}, {-52000, 41000}, {-38000, 27000}, {-26000, 19500},
                                   {-19000, 12500}, {-14000, 9500}, {-10500, 7600}, {-8200, 5200}, {-6200, 3600}, {-4700, 1700},
                                   {-3500, 500},   {-2300, -200},  {-1100, -350}, {0, -650},     {1100, -400},
                                   {2200, -900},   {2800, -2000},  {2750, -3100}, {2650, -4600}};
  river.centre = smoothCurve(control, 28);
  const size_t n = river.centre.size();
  std::vector<double> s(n, 0.0);
  for (size_t i = 1; i < n; ++i) s[i] = s[i - 1] + dist(river.centre[i - 1], river.centre[i]);
  // The island sits where the centre line passes x = -1700.
  size_t mid = 0;
  for (size_t i = 0; i < n; ++i) {
    if (std::fabs(river.centre[i].x + 1700) < std::fabs(river.centre[mid].x + 1700)) mid = i;
  }
  const double islandS = s[mid], islandHalfLength = 330;
  river.halfWidth.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const double w = 40 + 80 * s[i] / s[n - 1];
    const double d = std::fabs(s[i] - islandS);
    const double bump = d < 520 ? 105 * 0.5 * (1 + std::cos(kPi * d / 520)) : 0.0;
    river.halfWidth[i] = w + bump;
  }
  river.index();
  const std::vector<Pt> left = offsetLine(river.centre, [&](size_t i) { return river.halfWidth[i]; });
  const std::vector<Pt> right = offsetLine(river.centre, [&](size_t i) { return -river.halfWidth[i]; });
  Ring outline(left.begin(), left.end());
  outline.insert(outline.end(), right.rbegin(), right.rend());

  // The island: a lens along the centre line, narrower than the river there.
  std::vector<Pt> spine;
  std::vector<double> halfWidth;
  for (size_t i = 0; i < n; ++i) {
    const double d = s[i] - islandS;
    if (std::fabs(d) >= islandHalfLength) continue;
    if (river.islandFrom == 0) river.islandFrom = i;
    river.islandTo = i;
    spine.push_back(river.centre[i]);
    halfWidth.push_back(75 * std::sqrt(1 - (d / islandHalfLength) * (d / islandHalfLength)) + 3);
  }
  const std::vector<Pt> il = offsetLine(spine, [&](size_t i) { return halfWidth[i]; });
  const std::vector<Pt> ir = offsetLine(spine, [&](size_t i) { return -halfWidth[i]; });
  Ring island(ir.begin(), ir.end());
  island.insert(island.end(), il.rbegin(), il.rend());
  add(kStackWater, {outline, island});
  city.riverLine = river.centre;
}

// Parks with ponds: the pond is a hole in the park and water below it.
void Builder::addParks() {
  const struct {
    Pt centre;
    double a, b, exponent, rotation;
    Pt pond;
    double pondA, pondB, pondRotation;
  } defs[] = {
      {{620, 330}, 300, 190, 4, 0.2, {660, 300}, 85, 50, 0.5},
      {{-2600, 1700}, 420, 300, 3, -0.3, {-2550, 1760}, 110, 70, -0.2},
  };
  for (const auto& d : defs) {
    const Ring outline = superEllipse(d.centre, d.a, d.b, d.exponent, d.rotation, 120);
    const Ring pond = superEllipse(d.pond, d.pondA, d.pondB, 2, d.pondRotation, 48);
    add(kStackWater, {pond});
    add(kStackPark, {outline, reversed(pond)});
    parks.push_back(outline);
  }
  // A riverside park on the north bank, east of the centre.
  std::vector<Pt> bank;
  std::vector<double> hw;
  for (size_t i = 0; i < river.centre.size(); ++i) {
    const Pt p = river.centre[i];
    if (p.x < 500 || p.x > 1900 || p.y < -1200) continue;
    bank.push_back(p);
    hw.push_back(river.halfWidth[i]);
  }
  if (bank.size() >= 3) {
    const std::vector<Pt> inner = offsetLine(bank, [&](size_t i) { return hw[i] + 35; });
    const std::vector<Pt> outer = offsetLine(bank, [&](size_t i) { return hw[i] + 170; });
    Ring strip(inner.begin(), inner.end());
    strip.insert(strip.end(), outer.rbegin(), outer.rend());
    add(kStackPark, {strip});
    parks.push_back(strip);
  }
}

// Roundabouts on a few junctions of two primary streets, with a green island.
void Builder::addRoundabouts() {
  const auto us = gridLines(1), vs = gridLines(2);
  auto lineAt = [](const std::vector<std::pair<int, double>>& lines, int index) {
    for (const auto& l : lines) {
      if (l.first == index) return l.second;
    }
    return 0.0;
  };
  const std::pair<int, int> junctions[] = {{4, 4}, {-4, 4}, {4, -8}, {-8, -4}, {8, 0}, {-4, 8}};
  for (const auto& j : junctions) {
    const Pt c = warp(lineAt(us, j.first), lineAt(vs, j.second));
    if (inSea(c, 200) || river.edgeDistance(c) < 120 || std::fabs(c.x - c.y) < 150 || std::fabs(ringOffset(c)) < 150) {
      continue;
    }
    bool inPark = false;
    for (const Ring& park : parks) inPark = inPark || insideRing(park, c);
    if (inPark) continue;
    roundabouts.push_back(c);
    add(kStackPark, {blob(c, 32, [](double) { return 14.0; })}, 15);
  }
  for (const Pt& c : roundabouts) {
    std::vector<Pt> circle;
    for (int i = 0; i <= 40; ++i) {
      const double a = 2 * kPi * i / 40;
      circle.push_back({c.x + 30 * std::cos(a), c.y + 30 * std::sin(a)});
    }
    city.roads.push_back({kPrimary, circle, "회전교차로 Roundabout"});
  }
}

const char* const kAvenues[] = {"서문로 Seomun-ro", "시청로 Sicheong-ro", "중앙대로 Jungang-daero", "동문로 Dongmun-ro",
                                "항구로 Hanggu-ro", "북문로 Bungmun-ro"};
const char* const kStreets[] = {"강변길 Gangbyeon-gil", "시장길 Sijang-gil", "광장로 Gwangjang-ro",
                                "학교길 Hakgyo-gil",   "골목길 Golmok-gil", "샘길 Saem-gil"};

std::string streetName(int index, bool northSouth) {
  const RoadClass c = gridClass(index);
  const int k = ((index % 6) + 6) % 6;
  const std::string base = c == kPrimary ? kAvenues[k] : kStreets[(k + (northSouth ? 0 : 3)) % 6];
  return base + " " + std::to_string(std::abs(index));
}

// The bent grid: every line runs between its outermost junctions inside the
// built-up area, so that no street sticks out past the last one that crosses
// it, and stops at water and parks unless it is a primary street.
void Builder::addStreetGrid() {
  const auto us = gridLines(1), vs = gridLines(2);
  auto inTown = [](Pt p) { return dist(p, kUrbanCentre) < kUrbanRadius; };
  for (int axis = 0; axis < 2; ++axis) {
    for (const auto& l : axis == 0 ? us : vs) {
      auto at = [&](double t) { return axis == 0 ? warp(l.second, t) : warp(t, l.second); };
      double from = 1e18, to = -1e18;
      for (const auto& across : axis == 0 ? vs : us) {
        if (inTown(at(across.second))) from = std::min(from, across.second), to = std::max(to, across.second);
      }
      if (from >= to) continue;
      // Every 20 m from -kGridHalf on, and the two junctions at the ends.
      std::vector<Pt> line{at(from)};
      for (double t = -kGridHalf + 20 * std::floor((from + kGridHalf) / 20 + 1); t < to; t += 20) line.push_back(at(t));
      line.push_back(at(to));
      const RoadClass c = gridClass(l.first);
      for (auto& piece : splitLine(line, [&](Pt p) { return !inTown(p); })) {
        addClipped(c, piece, streetName(l.first, axis == 0));
      }
    }
  }
}

// A straight avenue from south-west to north-east through the centre.
void Builder::addDiagonal() {
  std::vector<Pt> line;
  for (double t = -3100; t <= 3100; t += 20) line.push_back({t / std::sqrt(2.0), t / std::sqrt(2.0)});
  for (auto& piece : splitLine(line, [](Pt p) { return ringOffset(p) > -5; })) addClipped(kPrimary, piece, "대각로 Daegak-ro");
}

// The ring road around the centre and motorways from it out of the region.
void Builder::addRingAndMotorways() {
  std::vector<Pt> ring;
  for (int i = 0; i <= 360; ++i) {
    const double a = 2 * kPi * i / 360;
    ring.push_back({kRingCentre.x + ringRadius(a) * std::cos(a), kRingCentre.y + ringRadius(a) * std::sin(a)});
  }
  addClipped(kMotorway, ring, "순환로 Sunhwan-ro");
  auto onRing = [](double angle) {
    return Pt{kRingCentre.x + ringRadius(angle) * std::cos(angle), kRingCentre.y + ringRadius(angle) * std::sin(angle)};
  };
  const std::vector<std::vector<Pt>> motorways = {
      {onRing(2.4), {-5200, 3600}, {-9000, 6800}, {-16000, 9000}, {-24000, 15000}, {-31000, 22000}, {-70000, 45000},
       {-120000, 60000}},
      {onRing(-0.15), {5200, -900}, {9000, -1500}, {16000, -500}, {24000, 0}, {31000, 500}, {70000, 5000},
       {110000, 20000}},
      {onRing(1.45), {800, 5400}, {-300, 9000}, {1500, 16000}, {800, 24000}, {2500, 31000}, {6000, 60000},
       {8000, 100000}},
  };
  const char* names[] = {"서해고속도로 Seohae Expressway", "동해고속도로 Donghae Expressway",
                         "북부고속도로 Bukbu Expressway"};
  for (size_t i = 0; i < motorways.size(); ++i) {
    addClipped(kMotorway, densify(smoothCurve(motorways[i], 12), 40), names[i]);
  }
}

// Curved roads whose names are laid along them: an arc, an S-bend and a
// crescent drawn from east to west, so its name must be turned upright.
void Builder::addNamedCurves() {
  auto named = [this](std::vector<Pt> points, const char* name) {
    city.roads.push_back({kSecondary, std::move(points), name, /*krvlink=*/0, /*nameAlong=*/true});
  };
  std::vector<Pt> arc;
  for (int i = 0; i <= 60; ++i) {
    const double a = kPi * (0.15 + 0.7 * i / 60.0);
    arc.push_back({2600 + 700 * std::cos(a), 1900 + 700 * std::sin(a)});
  }
  named(arc, "반달로");
  std::vector<Pt> bend;
  for (int i = 0; i <= 80; ++i) {
    const double t = i / 80.0;
    bend.push_back({-3300 + 1500 * t, 2300 + 260 * std::sin(2 * kPi * t)});
  }
  named(bend, "Gubeun");
  std::vector<Pt> crescent;
  for (int i = 0; i <= 60; ++i) {
    const double a = kPi * (1.15 + 0.7 * i / 60.0);
    // East to west along the lower half of a circle.
    crescent.push_back({600 - 650 * std::cos(a), -1200 + 650 * std::sin(a)});
  }
  named(crescent, "초승길");
}

// A road along the south bank of the river and one along the shore.
void Builder::addRiversideRoads() {
  std::vector<Pt> bank = offsetLine(river.centre, [&](size_t i) { return -(river.halfWidth[i] + 50); });
  std::vector<Pt> inTown;
  for (auto& piece : splitLine(densify(bank, 20), [](Pt p) { return dist(p, kUrbanCentre) > kUrbanRadius - 200; })) {
    addClipped(kSecondary, piece, "강남로 Gangnam-ro");
  }
  std::vector<Pt> shore;
  for (double x = -4400; x <= 4400; x += 20) shore.push_back({x, coastY(x) + 130});
  addClipped(kPrimary, shore, "해안로 Haean-ro");
}

// A deck under every stretch of a primary road or motorway over the river.
void Builder::addBridges() {
  const size_t roadCount = city.roads.size();
  for (size_t r = 0; r < roadCount; ++r) {
    const Road& road = city.roads[r];
    if (road.roadClass != kPrimary && road.roadClass != kMotorway) continue;
    // Wider than the road is drawn at level 17, so the deck shows beside it there and above.
    const double half = road.roadClass == kMotorway ? 27 : 22;
    for (auto& span : splitLine(densify(road.points, 10), [&](Pt p) { return river.edgeDistance(p) > 25; })) {
      if (span.size() < 2) continue;
      const std::vector<Pt> l = offsetLine(span, [&](size_t) { return half; });
      const std::vector<Pt> rr = offsetLine(span, [&](size_t) { return -half; });
      Ring deck(l.begin(), l.end());
      deck.insert(deck.end(), rr.rbegin(), rr.rend());
      add(kStackBridge, {deck}, 15);
    }
  }
}

// The blocks between the grid lines, with cut corners, split where the diagonal
// and the ring road run through them and left out near water and in parks.
void Builder::addBlocks() {
  const auto us = gridLines(1), vs = gridLines(2);
  const double inset = 22, chamfer = 18, step = 40;
  for (size_t i = 0; i + 1 < us.size(); ++i) {
    for (size_t j = 0; j + 1 < vs.size(); ++j) {
      const double u0 = us[i].second + inset, u1 = us[i + 1].second - inset;
      const double v0 = vs[j].second + inset, v1 = vs[j + 1].second - inset;
      const Pt corners[] = {{u0 + chamfer, v0}, {u1 - chamfer, v0}, {u1, v0 + chamfer}, {u1, v1 - chamfer},
                            {u1 - chamfer, v1}, {u0 + chamfer, v1}, {u0, v1 - chamfer}, {u0, v0 + chamfer}};
      Ring param;
      for (int k = 0; k < 8; ++k) {
        const Pt a = corners[k], b = corners[(k + 1) % 8];
        const int n = std::max(1, static_cast<int>(std::ceil(dist(a, b) / step)));
        for (int m = 0; m < n; ++m) param.push_back({a.x + (b.x - a.x) * m / n, a.y + (b.y - a.y) * m / n});
      }
      Ring block;
      for (const Pt& p : param) block.push_back(warp(p.x, p.y));
      // Pieces on each side of the diagonal (x = y) and of the ring road.
      std::vector<Ring> pieces;
      const double g = 24 * std::sqrt(2.0);
      // The diagonal runs only inside the ring road.
      const bool crossesDiagonal = ringOffset(ringCentroid(block)) < 0;
      for (double side : {1.0, -1.0}) {
        Ring piece = crossesDiagonal ? clipHalfPlane(block, side, -side, -g) : (side > 0 ? block : Ring());
        if (piece.size() < 3) continue;
        const Pt c = ringCentroid(piece);
        const double a = std::atan2(c.y - kRingCentre.y, c.x - kRingCentre.x);
        const double nx = std::cos(a), ny = std::sin(a);
        const double base = nx * kRingCentre.x + ny * kRingCentre.y + ringRadius(a);
        for (double ringSide : {1.0, -1.0}) {
          Ring part = clipHalfPlane(piece, ringSide * nx, ringSide * ny, ringSide * base - 30);
          if (part.size() >= 3 && ringArea(part) > 1500) pieces.push_back(std::move(part));
        }
      }
      for (Ring& piece : pieces) {
        bool keep = true;
        for (const Pt& p : piece) {
          if (inSea(p, 170) || dist(p, kUrbanCentre) > kUrbanRadius - 60 || river.edgeDistance(p) < 75) {
            keep = false;
            break;
          }
          for (const Ring& park : parks) keep = keep && !insideRing(park, p);
          if (!keep) break;
        }
        for (const Ring& park : parks) keep = keep && !insideRing(piece, park[0]);
        if (!keep) continue;
        blockPieces.push_back(piece);
      }
    }
  }
  // The block nearest to the market square keeps no buildings.
  const Pt plaza{-450, 330};
  for (size_t i = 0; i < blockPieces.size(); ++i) {
    if (dist(ringCentroid(blockPieces[i]), plaza) < dist(ringCentroid(blockPieces[plazaBlock]), plaza)) plazaBlock = i;
  }
  for (const Ring& b : blockPieces) add(kStackBlock, {b}, 13);
}

double ringEdgeDistance(const Ring& ring, Pt p) {
  double best = 1e18;
  for (size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) best = std::min(best, segmentDistance(p, ring[j], ring[i], nullptr));
  return best;
}

// True when local coordinates a..b (around the world coordinate centre) cross
// an edge of the finest tiles, which every coarser tile edge lies on too. A
// building cut by a tile edge shows the cut, so buildings keep clear of them.
bool crossesTileEdge(double a, double b, double centre) {
  constexpr double kHalfWorld = 20037508.342789244;
  const double size = 2 * kHalfWorld / (1 << 18);
  return std::floor((a + centre + kHalfWorld) / size) != std::floor((b + centre + kHalfWorld) / size);
}

// Where a footprint of this size starting at a goes instead: just after the
// tile edge it crosses when that is nearer, else just before it.
double tileEdgeSide(double a, double size, double centre) {
  constexpr double kHalfWorld = 20037508.342789244;
  const double tile = 2 * kHalfWorld / (1 << 18);
  const double edge = std::floor((a + size + centre + kHalfWorld) / tile) * tile - kHalfWorld - centre;
  return edge - a < size / 2 ? edge + 2 : edge - size - 2;
}

// Rectangular buildings inside the blocks near the centre, taller towards it.
namespace {

// Footprints of several shapes inside a square lot: most stay square, some
// lose a corner (an L), large ones get a courtyard (a hole).
std::vector<Ring> buildingShape(const Ring& lot, int n) {
  const double x0 = lot[0].x, y0 = lot[0].y, x1 = lot[2].x, y1 = lot[2].y;
  const double size = x1 - x0;
  const double pick = hash01(n, 23);
  if (pick < 0.25) {
    const double cx = x0 + size * 0.55, cy = y0 + size * 0.55;  // the north-east corner is cut away
    return {{{x0, y0}, {x1, y0}, {x1, cy}, {cx, cy}, {cx, y1}, {x0, y1}}};
  }
  if (pick < 0.45 && size >= 40) {
    const double m = size * 0.3;
    return {lot, reversed({{x0 + m, y0 + m}, {x1 - m, y0 + m}, {x1 - m, y1 - m}, {x0 + m, y1 - m}})};
  }
  return {lot};
}

}  // namespace

void Builder::addBuildings() {
  int n = 0;
  for (size_t b = 0; b < blockPieces.size(); ++b) {
    const Ring& block = blockPieces[b];
    const Pt c = ringCentroid(block);
    const double fromCentre = std::hypot(c.x, c.y);
    if (b == plazaBlock || fromCentre > 1900) continue;
    double minX = 1e18, minY = 1e18, maxX = -1e18, maxY = -1e18;
    for (const Pt& p : block) minX = std::min(minX, p.x), minY = std::min(minY, p.y), maxX = std::max(maxX, p.x), maxY = std::max(maxY, p.y);
    const double size = 30 + 25 * hash01(static_cast<int>(b), 7);
    std::vector<WorldRect> placed;
    for (double gx = minX + 8; gx + size <= maxX - 8; gx += size + 14) {
      for (double gy = minY + 8; gy + size <= maxY - 8; gy += size + 14) {
        // A footprint across a tile edge moves to one side of it.
        double x = gx, y = gy;
        if (crossesTileEdge(x, x + size, city.centreX)) x = tileEdgeSide(x, size, city.centreX);
        if (crossesTileEdge(y, y + size, city.centreY)) y = tileEdgeSide(y, size, city.centreY);
        const Ring footprint = {{x, y}, {x + size, y}, {x + size, y + size}, {x, y + size}};
        bool fits = true;
        for (const Pt& p : footprint) fits = fits && insideRing(block, p) && ringEdgeDistance(block, p) > 6;
        for (const WorldRect& r : placed) {
          fits = fits && (x > r.maxX + 6 || x + size < r.minX - 6 || y > r.maxY + 6 || y + size < r.minY - 6);
        }
        if (!fits) continue;
        placed.push_back({x, y, x + size, y + size});
        const int floors = 2 + static_cast<int>((25 - std::min(20.0, fromCentre / 95)) * hash01(n, 11));
        add(kStackBuilding, buildingShape(footprint, n), 15, floors);
        ++n;
      }
    }
  }
}

// Place names: the town and the sea over the region, the far towns where the
// region shows them, the districts and the river closer in.
void Builder::addPlaces() {
  const Pt mouth = city.riverLine[city.riverLine.size() * 3 / 10];
  city.places = {
      {{0, 400}, "해안시", "Haean City", 10, 13, 1},
      {{-120000, 60000}, "서산읍", "Seosan", 10, 13, 2},
      {{110000, 20000}, "동포읍", "Dongpo", 10, 13, 2},
      {{8000, 100000}, "북평읍", "Bukpyeong", 10, 13, 2},
      {{0, -16000}, "남해", "South Sea", 10, 14, 1},
      {mouth, "푸른강", "Blue River", 12, 15, 3},
      {{-2600, 2600}, "서문동", "Seomun-dong", 13, 15, 2},
      {{1800, 2400}, "중앙동", "Jungang-dong", 13, 15, 2},
      {{2200, -2000}, "항구동", "Hanggu-dong", 13, 15, 2},
  };
}

// Three landmark towers near the centre replace tall buildings of their own lot.
void Builder::addLandmarks() {
  const char* const models[] = {"tower-red", "tower-blue", "tower-gold"};
  size_t found = 0;
  std::vector<Pt> used;
  for (Area& a : city.areas) {
    if (found == 3) break;
    if (a.stack != kStackBuilding || a.rings.size() != 1 || a.rings[0].size() != 4 || a.floors < 12) continue;
    const Ring& r = a.rings[0];
    const Pt c{(r[0].x + r[2].x) / 2, (r[0].y + r[2].y) / 2};
    if (std::hypot(c.x, c.y) > 900) continue;
    bool apart = true;
    for (const Pt& u : used) apart = apart && dist(u, c) > 300;
    if (!apart) continue;
    used.push_back(c);
    const float size = static_cast<float>(r[2].x - r[0].x);
    a.posId = static_cast<uint32_t>(found + 1);
    city.landmarks.push_back({c, models[found], {size * 0.9f, size * 0.9f, 12.0f * a.floors}, 15.0f * float(found),
                              a.posId});
    ++found;
  }
}

void Builder::addPois() {
  const Ring& plaza = blockPieces[plazaBlock];
  const Pt market = ringCentroid(plaza);
  city.pois = {
      {150, 150, "시청", "City Hall", kIconHall, 1},
      {620, 420, "중앙공원", "Central Park", kIconPark, 2},
      {-2600, 1700, "서문공원", "West Gate Park", kIconPark, 3},
      {-250, 700, "중앙역", "Central Station", kIconStation, 1},
      {1000, 200, "시립도서관", "City Library", kIconLibrary, 3},
      {market.x, market.y, "전통시장", "Traditional Market", kIconMarket, 2},
      {300, -480, "강변나루", "Riverside Pier", kIconPier, 3},
      {1400, 1000, "시립병원", "City Hospital", kIconHospital, 2},
      {-1400, 250, "초등학교", "Elementary School", kIconSchool, 3},
      {600, 1400, "미술관", "Art Museum", kIconMuseum, 2},
      {2650, -3700, "항구", "Harbour", kIconPier, 1},
  };
  // A street of shops and cafes: at level 15 their labels overlap, so most
  // of them yield; closer in, they all fit.
  static const char* const kShops[][2] = {
      {"빵집", "Bakery"},     {"꽃집", "Florist"},      {"서점", "Bookshop"},   {"약국", "Pharmacy"},
      {"안경점", "Optician"}, {"제과점", "Pâtisserie"}, {"문구점", "Stationer"}, {"철물점", "Hardware"},
      {"찻집", "Tea House"},  {"카페", "Café"},         {"분식", "Snack Bar"},  {"식당", "Restaurant"},
  };
  const Pt origin{-1050, 360};
  for (int i = 0; i < 12; ++i) {
    Poi p{origin.x + 55.0 * (i % 4), origin.y + 45.0 * (i / 4), kShops[i][0], kShops[i][1],
          (i % 3 == 1) ? kIconCafe : kIconShop, 4 + i % 3};
    city.pois.push_back(p);
  }
  // A POI with one name only: its label is a one-line label.
  city.pois.push_back({origin.x + 110, origin.y + 135, "우체국", "", kIconHall, 4, 1});
  // A POI on the bottom of the crescent road: the road's name must yield to it.
  city.pois.push_back({600, -1850, "초승정원", "Crescent Garden", kIconPark, 3});
  city.probes.shops = {origin.x + 82.5, origin.y + 45};
}

// Charging stations of the custom POI layer, spread around the centre in open spots.
void Builder::addCustomPois() {
  city.customPois = {
      {-450, -120, "충전소 1", "Charger 1", kIconCharger, 3},
      {820, -260, "충전소 2", "Charger 2", kIconCharger, 3},
      {-200, 1250, "충전소 3", "Charger 3", kIconCharger, 3},
      {1250, 550, "충전소 4", "Charger 4", kIconCharger, 3},
  };
}

// Probes keep this far from every POI (metres): a label is about 100 pixels
// wide, some 250 m at view level 16.
constexpr double kLabelClearance = 250;

// Metres from p to the nearest POI.
double poiDistance(const SampleCity& city, Pt p) {
  double best = 1e18;
  for (const Poi& poi : city.pois) best = std::min(best, dist(p, {poi.x, poi.y}));
  for (const Poi& poi : city.customPois) best = std::min(best, dist(p, {poi.x, poi.y}));
  return best;
}

double roadDistance(const SampleCity& city, Pt p, int onlyClass = -1) {
  double best = 1e18;
  for (const Road& r : city.roads) {
    if (onlyClass >= 0 && r.roadClass != onlyClass) continue;
    for (size_t i = 0; i + 1 < r.points.size(); ++i) best = std::min(best, segmentDistance(p, r.points[i], r.points[i + 1], nullptr));
  }
  return best;
}

// Probe points chosen from the features, away from everything that could cover them.
void Builder::findProbes() {
  CityProbes& pr = city.probes;
  // Open river water near the centre, away from bridges.
  double best = -1;
  for (size_t i = 0; i < river.centre.size(); ++i) {
    const Pt p = river.centre[i];
    if (std::fabs(p.x) > 700 || std::fabs(p.y) > 700 || poiDistance(city, p) < kLabelClearance * 2) continue;
    const double d = roadDistance(city, p);
    if (d > best) best = d, pr.river = p;
  }
  best = -1;
  for (size_t i = river.islandFrom + (river.islandTo - river.islandFrom) / 4; i <= river.islandTo - (river.islandTo - river.islandFrom) / 4; ++i) {
    const double d = roadDistance(city, river.centre[i]);
    if (d > best) best = d, pr.riverIsland = river.centre[i];
  }
  // Grass in the central park, away from its pond and the roads through it.
  const Ring& park = parks[0];
  best = -1;
  for (double x = 350; x <= 950; x += 10) {
    for (double y = 150; y <= 550; y += 10) {
      const Pt p{x, y};
      if (!insideRing(park, p) || dist(p, {660, 300}) < 130 || poiDistance(city, p) < kLabelClearance) continue;
      const double d = std::min(roadDistance(city, p), ringEdgeDistance(park, p));
      if (d > best) best = d, pr.park = p;
    }
  }
  pr.pond = {660, 300};
  pr.block = ringCentroid(blockPieces[plazaBlock]);
  // A primary street and a north-south minor street near the centre, away from junctions.
  auto alongClass = [&](RoadClass c, bool northSouth) {
    Pt found;
    double far = -1;
    for (const Road& r : city.roads) {
      if (r.roadClass != c || r.name.find("Roundabout") != std::string::npos) continue;
      for (size_t i = 0; i + 1 < r.points.size(); ++i) {
        const Pt p = r.points[i];
        if (std::fabs(p.x) > 600 || std::fabs(p.y) > 450 || poiDistance(city, p) < kLabelClearance) continue;
        const double dx = std::fabs(r.points[i + 1].x - p.x), dy = std::fabs(r.points[i + 1].y - p.y);
        if (northSouth && dy < 4 * dx) continue;
        // Distance to every road of another line.
        double d = 1e18;
        for (const Road& o : city.roads) {
          if (&o == &r) continue;
          for (size_t k = 0; k + 1 < o.points.size(); ++k) d = std::min(d, segmentDistance(p, o.points[k], o.points[k + 1], nullptr));
        }
        if (d > far) far = d, found = p;
      }
    }
    return found;
  };
  pr.avenue = alongClass(kPrimary, false);
  pr.minorRoad = alongClass(kMinor, true);
  // The diagonal between the river bridge and the central park.
  // A stretch of the diagonal avenue on land, nearest the centre, whose
  // surroundings no POI label reaches.
  auto clearStretch = [&](double from) {
    for (double u = from; u <= from + 120; u += 10) {
      const Pt p{u, u};
      if (river.edgeDistance(p) < 60 || inSea(p, 100) || std::fabs(ringOffset(p)) < 80 ||
          poiDistance(city, p) < kLabelClearance * 6) {
        return false;
      }
    }
    return true;
  };
  pr.diagonalFrom = pr.diagonalTo = {-150, -150};
  for (double step = 0; step <= 2000; step += 10) {
    const double from = clearStretch(-150 - step) ? -150 - step : clearStretch(-150 + step) ? -150 + step : 1e9;
    if (from > 1e8) continue;
    pr.diagonalFrom = {from, from};
    pr.diagonalTo = {from + 120, from + 120};
    break;
  }
}

// Motorways and primary roads carry traffic links, one link per road.
void Builder::addTrafficLinks() {
  uint32_t next = 5001;
  for (Road& r : city.roads) {
    if (r.roadClass == kMotorway || r.roadClass == kPrimary) r.krvlink = next++;
  }
  double nearest = 1e18;
  for (const Road& r : city.roads) {
    for (size_t i = 0; r.krvlink != 0 && i + 1 < r.points.size(); ++i) {
      const double d = segmentDistance(city.probes.avenue, r.points[i], r.points[i + 1], nullptr);
      if (d < nearest) nearest = d, city.probes.avenueLink = r.krvlink;
    }
  }
}

void Builder::toWorld() {
  const double cx = city.centreX, cy = city.centreY;
  auto move = [&](Pt& p) { p.x += cx, p.y += cy; };
  for (Area& a : city.areas) {
    for (Ring& r : a.rings) {
      for (Pt& p : r) move(p);
    }
  }
  for (Road& r : city.roads) {
    for (Pt& p : r.points) move(p);
  }
  for (Road& r : city.ferries) {
    for (Pt& p : r.points) move(p);
  }
  for (Poi& p : city.pois) p.x += cx, p.y += cy;
  for (Poi& p : city.customPois) p.x += cx, p.y += cy;
  for (Landmark& l : city.landmarks) move(l.at);
  for (Place& p : city.places) move(p.at);
  for (Pt& p : city.riverLine) move(p);
  CityProbes& pr = city.probes;
  for (Pt* p : {&pr.river, &pr.riverIsland, &pr.park, &pr.pond, &pr.block, &pr.avenue, &pr.minorRoad, &pr.diagonalFrom,
                &pr.diagonalTo, &pr.shops, &pr.ferry}) {
    move(*p);
  }
  city.region = {cx - 30000, cy - 30000, cx + 30000, cy + 30000};
  city.town = {cx - 6500, cy - 5500, cx + 6500, cy + 6500};
}

}  // namespace

const char* poiIconName(PoiIcon icon) {
  static const char* const kNames[kIconCount] = {"hall",     "park",   "station", "library", "market", "pier",
                                                  "hospital", "school", "museum",  "cafe",    "shop",
                                                  "charger"};
  return icon >= 0 && icon < kIconCount ? kNames[icon] : "shop";
}

namespace {

// Where the way from a point in the sea to the island's middle first meets
// its shore.
Pt landingOn(const Ring& island, Pt from) {
  const Pt to = ringCentroid(island);
  double first = 1;
  for (size_t i = 0, j = island.size() - 1; i < island.size(); j = i++) {
    const Pt a = island[j], b = island[i];
    // from + t (to - from) = a + u (b - a)
    const double dx = to.x - from.x, dy = to.y - from.y, ex = b.x - a.x, ey = b.y - a.y;
    const double den = dx * ey - dy * ex;
    if (std::fabs(den) < 1e-12) continue;
    const double t = ((a.x - from.x) * ey - (a.y - from.y) * ex) / den;
    const double u = ((a.x - from.x) * dy - (a.y - from.y) * dx) / den;
    if (t >= 0 && t < first && u >= 0 && u <= 1) first = t;
  }
  return {from.x + first * (to.x - from.x), from.y + first * (to.y - from.y)};
}

}  // namespace

// Two ferry lines from the harbour to the shores of the islands: one runs
// due south over open sea and turns east to the big island, the other heads
// west to the small one.
void Builder::addFerries() {
  const double x = 2650;
  const double pierY = coastY(x) - 40;
  const Ring& west = islands[0];
  const Ring& big = islands[1];
  const Pt turn{x, -5000};
  city.ferries.push_back({kMinor, {{x, pierY}, turn, landingOn(big, turn)}, "Island Ferry"});
  const Pt westPier{x - 30, pierY};
  city.ferries.push_back({kMinor, {westPier, landingOn(west, westPier)}, "West Island Ferry"});
  city.probes.ferry = {x, (pierY - 5000) / 2};
}

SampleCity makeSampleCity() {
  SampleCity city;
  Builder b{city, {}, {}, {}, {}, {}};
  b.addUrbanArea();
  b.addSea();
  b.addCountryside();
  b.addRiver();
  b.addParks();
  b.addRoundabouts();
  b.addStreetGrid();
  b.addDiagonal();
  b.addRingAndMotorways();
  b.addRiversideRoads();
  b.addBridges();
  b.addBlocks();
  b.addBuildings();
  b.addLandmarks();
  b.addPlaces();
  b.addPois();
  b.addCustomPois();
  b.addNamedCurves();
  b.findProbes();
  b.addTrafficLinks();
  b.addFerries();
  b.toWorld();
  return city;
}

}  // namespace qel::tools
