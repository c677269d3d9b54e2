// Route render data for a 10,000-point route with a congestion change every
// 20 points, beside the bare tessellation of the same points (the part of the
// work the runs and tables add to).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "MapEngine/Marker/MarkerRouteLine.h"
#include "MapEngine/Util/RouteLineTessellator.h"

namespace {

constexpr int kPoints = 10000;

qel::RouteData longRoute() {
  qel::RouteData route;
  route.points.reserve(kPoints);
  for (int i = 0; i < kPoints; ++i) {
    const double t = i * 0.01;
    route.points.emplace_back(14135678.0 + 15.0 * i, 4518253.0 + 400.0 * std::sin(t) + 30.0 * std::sin(7.0 * t));
  }
  for (int start = 0; start + 1 < kPoints; start += 10) {
    const int end = std::min(start + 10, kPoints - 1);
    route.links.push_back(qel::RouteLink{start, end, static_cast<uint32_t>(start), static_cast<uint16_t>((start / 20) % 5)});
  }
  return route;
}

void BM_RouteRenderData(benchmark::State& state) {
  const qel::RouteData route = longRoute();
  const bool gradient = state.range(0) != 0;
  size_t vertices = 0;
  for (auto _ : state) {
    auto data = qel::buildRouteLineRenderData(route, gradient);
    vertices = data ? data->vertexPositions.size() : 0;
    benchmark::DoNotOptimize(data);
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
  state.counters["vertices"] = static_cast<double>(vertices);
}
BENCHMARK(BM_RouteRenderData)->Arg(0)->Arg(1)->ArgName("gradient")->Unit(benchmark::kMicrosecond);

// Reference: only the strip of the same local points.
void BM_RouteTessellationOnly(benchmark::State& state) {
  const qel::RouteData route = longRoute();
  std::vector<qel::Vector2<float>> local;
  for (const auto& p : route.points)
    local.emplace_back(static_cast<float>(p.x - route.points[0].x), static_cast<float>(p.y - route.points[0].y));
  for (auto _ : state) {
    std::vector<qel::Vector2<float>> positions, normals;
    std::vector<qel::Vector2<double>> along;
    std::vector<uint32_t> table;
    qel::RouteLineTessellator tessellator;
    benchmark::DoNotOptimize(tessellator.tessellate(local, 1, 1, 1, positions, normals, &along, &table));
    benchmark::DoNotOptimize(positions.data());
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_RouteTessellationOnly)->Unit(benchmark::kMicrosecond);

}  // namespace
