// Route render data for routes of 10,000 and 100,000 points with a congestion
// change every 20 points: a first build, a rebuild into the previous build's
// data (what a route update does), the bare tessellation of the same points,
// and as the reference a plain strip of as many vertices.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "MapEngine/Marker/MarkerRouteLine.h"
#include "MapEngine/Util/RouteLineTessellator.h"

namespace {

qel::RouteData longRoute(int points) {
  qel::RouteData route;
  route.points.reserve(points);
  for (int i = 0; i < points; ++i) {
    const double t = i * 0.01;
    route.points.emplace_back(14135678.0 + 15.0 * i, 4518253.0 + 400.0 * std::sin(t) + 30.0 * std::sin(7.0 * t));
  }
  for (int start = 0; start + 1 < points; start += 10) {
    const int end = std::min(start + 10, points - 1);
    route.links.push_back(
        qel::RouteLink{start, end, static_cast<uint32_t>(start), static_cast<uint16_t>((start / 20) % 5)});
  }
  return route;
}

void BM_RouteRenderData(benchmark::State& state) {
  const qel::RouteData route = longRoute(static_cast<int>(state.range(0)));
  const bool gradient = state.range(1) != 0;
  size_t vertices = 0;
  for (auto _ : state) {
    auto data = qel::buildRouteLineRenderData(route, gradient);
    vertices = data ? data->vertexPositions.size() : 0;
    benchmark::DoNotOptimize(data);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["vertices"] = static_cast<double>(vertices);
}
BENCHMARK(BM_RouteRenderData)
    ->ArgsProduct({{10000, 100000}, {0, 1}})
    ->ArgNames({"points", "gradient"})
    ->Unit(benchmark::kMicrosecond);

// A new route into the render data of the previous one.
void BM_RouteRenderDataRebuild(benchmark::State& state) {
  const qel::RouteData route = longRoute(static_cast<int>(state.range(0)));
  const bool gradient = state.range(1) != 0;
  qel::RouteLineRenderData data;
  for (auto _ : state) {
    benchmark::DoNotOptimize(qel::fillRouteLineRenderData(route, gradient, data));
    benchmark::DoNotOptimize(data.vertexPositions.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["vertices"] = static_cast<double>(data.vertexPositions.size());
}
BENCHMARK(BM_RouteRenderDataRebuild)
    ->ArgsProduct({{10000, 100000}, {0, 1}})
    ->ArgNames({"points", "gradient"})
    ->Unit(benchmark::kMicrosecond);

// The tessellation alone, into fresh arrays.
void BM_RouteTessellationOnly(benchmark::State& state) {
  const qel::RouteData route = longRoute(static_cast<int>(state.range(0)));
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
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RouteTessellationOnly)->Arg(10000)->Arg(100000)->ArgName("points")->Unit(benchmark::kMicrosecond);

// Reference: a plain strip of the same local points, two vertices (position,
// normal, texture coordinate) at each end of every segment, into arrays kept
// from the previous run.
void BM_RoutePlainStrip(benchmark::State& state) {
  using V2 = qel::Vector2<float>;
  const qel::RouteData route = longRoute(static_cast<int>(state.range(0)));
  std::vector<V2> local;
  for (const auto& p : route.points)
    local.emplace_back(static_cast<float>(p.x - route.points[0].x), static_cast<float>(p.y - route.points[0].y));
  std::vector<V2> positions, normals, texCoords;
  for (auto _ : state) {
    positions.clear();
    normals.clear();
    texCoords.clear();
    for (size_t i = 0; i + 1 < local.size(); ++i) {
      const V2 n = V2(local[i].y - local[i + 1].y, local[i + 1].x - local[i].x).normalized();
      for (const V2& p : {local[i], local[i + 1]}) {
        positions.push_back(p);
        normals.push_back(n);
        texCoords.emplace_back(0.0f, 0.5f);
        positions.push_back(p);
        normals.push_back(-n);
        texCoords.emplace_back(1.0f, 0.5f);
      }
    }
    benchmark::DoNotOptimize(positions.data());
    benchmark::DoNotOptimize(normals.data());
    benchmark::DoNotOptimize(texCoords.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["vertices"] = static_cast<double>(positions.size());
}
BENCHMARK(BM_RoutePlainStrip)->Arg(10000)->Arg(100000)->ArgName("points")->Unit(benchmark::kMicrosecond);

}  // namespace
