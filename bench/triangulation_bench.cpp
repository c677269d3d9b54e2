// Polygon triangulation and polygon fill throughput.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "MapEngine/Util/MeshBuilder.h"
#include "MapEngine/Util/PolygonTriangulator.h"
#include "base/Log.h"
#include "platform/earcut/earcut.hpp"

namespace {

using Ring = std::vector<qel::Vector2<float>>;

Ring starRing(int n, float r0, float r1, float cx, float cy, bool clockwise, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> radius(r0, r1);
  Ring ring;
  for (int i = 0; i < n; ++i) {
    double a = 2 * M_PI * i / n * (clockwise ? -1 : 1);
    float r = radius(rng);
    ring.push_back({cx + r * float(std::cos(a)), cy + r * float(std::sin(a))});
  }
  return ring;
}

// A building footprint: a dozen corners, sometimes a courtyard.
std::vector<std::vector<Ring>> buildings() {
  std::vector<std::vector<Ring>> out;
  for (int i = 0; i < 64; ++i) {
    std::vector<Ring> rings = {starRing(8 + i % 9, 40, 60, 0, 0, false, i)};
    if (i % 4 == 0) rings.push_back(starRing(4 + i % 3, 10, 15, 0, 0, true, 1000 + i));
    out.push_back(rings);
  }
  return out;
}

void BM_TriangulateBuildings(benchmark::State& state) {
  auto polys = buildings();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(qel::triangulatePolygon(polys[i++ % polys.size()]));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TriangulateBuildings);

void BM_TriangulateLargeWithHoles(benchmark::State& state) {
  int n = static_cast<int>(state.range(0));
  std::vector<Ring> rings = {starRing(n, 900, 1000, 0, 0, false, 1)};
  for (int h = 0; h < 8; ++h) {
    double a = 2 * M_PI * h / 8;
    rings.push_back(starRing(n / 20 + 3, 60, 80, float(500 * std::cos(a)), float(500 * std::sin(a)), true, 10 + h));
  }
  for (auto _ : state) benchmark::DoNotOptimize(qel::triangulatePolygon(rings));
  state.counters["steps"] = double(qel::earcut_detail::lastTriangulationStats().steps);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TriangulateLargeWithHoles)->Arg(500)->Arg(2000);

// Large tile polygons in whole tile units, 65,000 points each.

// A comb of 16,250 teeth, one unit wide and `height` tall.
std::vector<Ring> comb(int teeth, float height) {
  Ring r = {{0, 0}, {float(2 * teeth - 1), 0}};
  for (int k = teeth - 1; k >= 0; --k) {
    r.push_back({float(2 * k + 1), height});
    r.push_back({float(2 * k), height});
    if (k > 0) {
      r.push_back({float(2 * k), 1});
      r.push_back({float(2 * k - 1), 1});
    }
  }
  return {r};
}

// x-monotone: a jagged top over a flat bottom.
std::vector<Ring> xMonotone(int n) {
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> height(100, 2000);
  Ring r = {{0, 0}, {float(n - 3), 0}};
  for (int i = n - 3; i >= 0; --i) r.push_back({float(i), float(height(rng))});
  return {r};
}

// A rectangle with a grid of square holes.
std::vector<Ring> squareWithHoles(int cols, int rows) {
  float w = float(cols * 4 + 2), h = float(rows * 4 + 2);
  std::vector<Ring> rings = {{{0, 0}, {w, 0}, {w, h}, {0, h}}};
  for (int i = 0; i < cols; ++i) {
    for (int j = 0; j < rows; ++j) {
      float x = float(4 * i + 2), y = float(4 * j + 2);
      rings.push_back({{x, y}, {x, y + 2}, {x + 2, y + 2}, {x + 2, y}});
    }
  }
  return rings;
}

void runLarge(benchmark::State& state, const std::vector<Ring>& rings) {
  size_t points = 0;
  for (const Ring& r : rings) points += r.size();
  size_t triangles = 0;
  for (auto _ : state) {
    std::vector<uint16_t> idx = qel::triangulatePolygon(rings);
    triangles = idx.size() / 3;
    benchmark::DoNotOptimize(idx.data());
  }
  state.counters["triangles"] = double(triangles);
  state.counters["steps"] = double(qel::earcut_detail::lastTriangulationStats().steps);
  state.SetItemsProcessed(int64_t(state.iterations() * points));
}

void BM_TriangulateComb65k(benchmark::State& state) { runLarge(state, comb(16250, float(state.range(0)))); }
BENCHMARK(BM_TriangulateComb65k)->Arg(10)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_TriangulateXMonotone65k(benchmark::State& state) { runLarge(state, xMonotone(65000)); }
BENCHMARK(BM_TriangulateXMonotone65k)->Unit(benchmark::kMillisecond);

void BM_TriangulateSquareWithHoles(benchmark::State& state) { runLarge(state, squareWithHoles(int(state.range(0)), int(state.range(1)))); }
BENCHMARK(BM_TriangulateSquareWithHoles)->Args({60, 60})->Args({125, 130})->Unit(benchmark::kMillisecond);

// Self-crossing rings as large as a tile part can be: each is triangulated or given up
// within the step budget. "steps" is the triangulator's count for one run, "stopped" 1
// when it gave up (keeping what it found, with a log line, off while this runs).

// The regular star polygon {n/(n/2 - 1)} on whole tile units: each point joined to the
// one n/2 - 1 further on, so that every edge crosses nearly every other one.
std::vector<Ring> regularStar(int n) {
  const long long step = n / 2 - 1;
  Ring r;
  for (long long i = 0; i < n; ++i) {
    const double a = 2 * M_PI * double(i * step % n) / n;
    r.push_back({float(std::round(8192 + 8000 * std::cos(a))), float(std::round(8192 + 8000 * std::sin(a)))});
  }
  return {r};
}

// Points at random angles and radii round the tile centre, on whole units.
std::vector<Ring> randomStar(int n) {
  std::mt19937 rng(23);
  std::uniform_real_distribution<double> unit(0, 1);
  Ring r;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * M_PI * unit(rng), d = 10 + 8000 * unit(rng);
    r.push_back({float(std::round(8192 + d * std::cos(a))), float(std::round(8192 + d * std::sin(a)))});
  }
  return {r};
}

void runBounded(benchmark::State& state, const std::vector<Ring>& rings) {
  qel::logSetEnabled(false);
  runLarge(state, rings);
  const qel::earcut_detail::Stats stats = qel::earcut_detail::lastTriangulationStats();
  state.counters["stopped"] = stats.stopped ? 1 : 0;
  qel::logSetEnabled(true);
}

void BM_TriangulateRegularStar(benchmark::State& state) { runBounded(state, regularStar(int(state.range(0)))); }
BENCHMARK(BM_TriangulateRegularStar)->Arg(32000)->Arg(48000)->Arg(65000)->Unit(benchmark::kMillisecond);

void BM_TriangulateRandomStar65k(benchmark::State& state) { runBounded(state, randomStar(65000)); }
BENCHMARK(BM_TriangulateRandomStar65k)->Unit(benchmark::kMillisecond);

// A square tile part holding `holes` random triangles that overlap one another, on
// whole units, each wound clockwise as a hole.
std::vector<Ring> overlappingTriangleHoles(int holes) {
  std::mt19937 rng(31);
  std::uniform_real_distribution<double> unit(0, 1);
  std::vector<Ring> rings = {{{0, 0}, {16384, 0}, {16384, 16384}, {0, 16384}}};
  for (int h = 0; h < holes; ++h) {
    const double cx = 200 + 15984 * unit(rng), cy = 200 + 15984 * unit(rng), a = 2 * M_PI * unit(rng);
    Ring t;
    for (int k = 0; k < 3; ++k) {
      const double b = a - 2 * M_PI * k / 3;
      t.push_back({float(std::round(cx + 150 * std::cos(b))), float(std::round(cy + 150 * std::sin(b)))});
    }
    rings.push_back(t);
  }
  return rings;
}

void BM_TriangulateOverlappingHoles(benchmark::State& state) {
  runBounded(state, overlappingTriangleHoles(int(state.range(0))));
}
BENCHMARK(BM_TriangulateOverlappingHoles)->Arg(5000)->Arg(21000)->Unit(benchmark::kMillisecond);

// Valid bands 30 units wide, as rivers and coastlines are in a detailed tile: two sine
// waves across the tile (kind 0) and a spiral whose radius grows 40 units a turn (kind
// 1). "covered" is the share of the band's area the triangles cover. The reference is
// the ear search alone without a budget (quadratic on these rings).
std::vector<Ring> validBand(int kind, int points) {
  Ring r(points);
  const int side = points / 2;
  for (int i = 0; i < side; ++i) {
    const double t = double(i) / (side - 1);
    double x, y, nx = 0, ny = 1;
    if (kind == 0) {
      x = 200 + 16000 * t;
      y = 8192 + 3000 * std::sin(t * 8 * M_PI);
    } else {
      const double turns = points / 400.0, a = 2 * M_PI * turns * t, rad = 60 + 40 * turns * t;
      nx = std::cos(a), ny = std::sin(a);
      x = 8192 + rad * nx;
      y = 8192 + rad * ny;
    }
    r[i] = {float(x - 15 * nx), float(y - 15 * ny)};
    r[points - 1 - i] = {float(x + 15 * nx), float(y + 15 * ny)};
  }
  return {r};
}

double coveredShare(const std::vector<Ring>& rings, const std::vector<uint32_t>& idx) {
  std::vector<qel::Vector2<float>> pts;
  for (const Ring& r : rings) pts.insert(pts.end(), r.begin(), r.end());
  double sum = 0, area = 0;
  for (size_t t = 0; t + 2 < idx.size(); t += 3) {
    const auto &a = pts[idx[t]], &b = pts[idx[t + 1]], &c = pts[idx[t + 2]];
    sum += (double(b.x) - a.x) * (double(c.y) - a.y) - (double(b.y) - a.y) * (double(c.x) - a.x);
  }
  const Ring& r = rings[0];
  for (size_t i = 0, j = r.size() - 1; i < r.size(); j = i++) area += double(r[j].x) * r[i].y - double(r[i].x) * r[j].y;
  return sum / std::fabs(area);
}

template <bool kEarsOnly>
void runBand(benchmark::State& state) {
  const std::vector<Ring> rings = validBand(int(state.range(0)), int(state.range(1)));
  std::vector<double> xy;
  for (const auto& p : rings[0]) {
    xy.push_back(p.x);
    xy.push_back(p.y);
  }
  const std::vector<uint32_t> ends = {uint32_t(rings[0].size())};
  std::vector<uint32_t> idx;
  for (auto _ : state) {
    idx.clear();
    if (kEarsOnly) {
      idx = qel::earcut_detail::triangulateRingsByEars(xy, ends);
    } else {
      qel::earcut_detail::triangulateRingsAppend(xy, ends, idx);
    }
    benchmark::DoNotOptimize(idx.data());
  }
  state.counters["covered"] = coveredShare(rings, idx);
  state.counters["steps"] = double(qel::earcut_detail::lastTriangulationStats().steps);
  state.SetItemsProcessed(int64_t(state.iterations() * rings[0].size()));
}
void BM_TriangulateValidBand(benchmark::State& state) { runBand<false>(state); }
void BM_TriangulateValidBandEarsOnlyReference(benchmark::State& state) { runBand<true>(state); }
#define QEL_BAND_ARGS \
  ArgsProduct({{0, 1}, {16000, 24000, 32000, 65000}})->ArgNames({"spiral", "points"})->Unit(benchmark::kMillisecond)
BENCHMARK(BM_TriangulateValidBand)->QEL_BAND_ARGS;
BENCHMARK(BM_TriangulateValidBandEarsOnlyReference)->QEL_BAND_ARGS->Iterations(1);
#undef QEL_BAND_ARGS

// One polygon: a 4-point outline over the whole coordinate range with 127 x 127
// disjoint 2 x 2 square holes packed into a small part of it. Every hole is kept.
void BM_TriangulatePackedHoles(benchmark::State& state) {
  std::vector<Ring> rings = {{{-32768, -32768}, {32767, -32768}, {32767, 32767}, {-32768, 32767}}};
  for (int i = 0; i < 127; ++i) {
    for (int j = 0; j < 127; ++j) {
      const float x = float(3 * i), y = float(3 * j);
      rings.push_back({{x, y}, {x, y + 2}, {x + 2, y + 2}, {x + 2, y}});
    }
  }
  runBounded(state, rings);
}
BENCHMARK(BM_TriangulatePackedHoles)->Unit(benchmark::kMillisecond);

// The polygons of one tile sharing the tile's budget, as the tile parse triangulates
// them: `rings` self-crossing rings of 2,000 random points, in a tile of 4 bytes a point.
void BM_TriangulateTileOfSelfCrossingRings(benchmark::State& state) {
  const int count = int(state.range(0)), n = 2000;
  std::mt19937 rng(17);
  std::uniform_int_distribution<int> coord(0, 4095);
  std::vector<qel::Vector2<float>> pts;
  for (int i = 0; i < count * n; ++i) pts.push_back({float(coord(rng)), float(coord(rng))});
  const std::vector<uint32_t> ends = {uint32_t(n)};
  qel::logSetEnabled(false);
  long long steps = 0;
  for (auto _ : state) {
    qel::TriangulationBudget budget = qel::TriangulationBudget::forBytes(size_t(count) * n * 4);
    const long long before = qel::earcut_detail::stepsOnThisThread();
    std::vector<uint16_t> out;
    for (int k = 0; k < count; ++k) {
      out.clear();
      qel::appendPolygonTriangles(pts.data() + size_t(k) * n, ends, out, &budget);
    }
    steps = qel::earcut_detail::stepsOnThisThread() - before;
    benchmark::DoNotOptimize(out.data());
  }
  qel::logSetEnabled(true);
  state.counters["steps"] = double(steps);
  state.SetItemsProcessed(int64_t(state.iterations()) * count * n);
}
BENCHMARK(BM_TriangulateTileOfSelfCrossingRings)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);

// Reference: one pass over the same points computing the ring areas.
void BM_AreaPassReference65k(benchmark::State& state) {
  std::vector<Ring> rings = squareWithHoles(125, 130);
  size_t points = 0;
  for (const Ring& r : rings) points += r.size();
  for (auto _ : state) {
    double area = 0;
    for (const Ring& r : rings) {
      for (size_t i = 0, j = r.size() - 1; i < r.size(); j = i++) area += double(r[j].x) * r[i].y - double(r[i].x) * r[j].y;
    }
    benchmark::DoNotOptimize(area);
  }
  state.SetItemsProcessed(int64_t(state.iterations() * points));
}
BENCHMARK(BM_AreaPassReference65k)->Unit(benchmark::kMillisecond);

void BM_PolygonFillMesh(benchmark::State& state) {
  Ring outer = starRing(static_cast<int>(state.range(0)), 900, 1000, 0, 0, false, 3);
  Ring hole = starRing(40, 200, 300, 0, 0, true, 4);
  std::vector<qel::Vector2<float>> pts(outer);
  pts.insert(pts.end(), hole.begin(), hole.end());
  uint16_t sizes[2] = {static_cast<uint16_t>(outer.size()), static_cast<uint16_t>(hole.size())};
  for (auto _ : state) {
    qel::Vector2<float>* v = nullptr;
    uint16_t* idx = nullptr;
    uint16_t vc = 0, ic = 0;
    qel::buildPolygonFillMesh(pts.data(), 2, sizes, &v, &vc, &idx, &ic);
    std::free(v);
    std::free(idx);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PolygonFillMesh)->Arg(100)->Arg(1000);

}  // namespace
