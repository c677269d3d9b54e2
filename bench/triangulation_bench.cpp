// Polygon triangulation and polygon fill throughput.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "MapEngine/Util/MeshBuilder.h"
#include "MapEngine/Util/PolygonTriangulator.h"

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
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TriangulateLargeWithHoles)->Arg(500)->Arg(2000);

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
