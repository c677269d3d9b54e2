// Polygon mask meshes for a 4,000-point ring: the build a mask runs for it
// (fill triangles and outline band, no smoothing at that size), the same ring
// smoothed by the spline first, and plain triangulation as the reference.
// Items are ring points per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "MapEngine/Marker/PolygonMaskItem.h"
#include "MapEngine/Util/PolygonTriangulator.h"
#include "MapEngine/Util/TriangulationTask.h"

namespace {

using Ring = std::vector<qel::Vector2<float>>;

// A closed, counter-clockwise, wobbly ring of n points (the first repeated at the end).
Ring maskRing(int n) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> wobble(0.9f, 1.0f);
  Ring ring;
  for (int i = 0; i + 1 < n; ++i) {
    const double a = 2 * M_PI * i / (n - 1);
    const float r = 5000.0f * wobble(rng);
    ring.push_back({r * float(std::cos(a)), r * float(std::sin(a))});
  }
  ring.push_back(ring.front());
  return ring;
}

void BM_TriangulateRingReference(benchmark::State& state) {
  Ring ring = maskRing(static_cast<int>(state.range(0)));
  ring.pop_back();
  for (auto _ : state) benchmark::DoNotOptimize(qel::triangulatePolygon({ring}));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TriangulateRingReference)->Arg(4000)->Unit(benchmark::kMillisecond);

// Every level the render object would build for the ring, one after another.
void BM_MaskBuildRound(benchmark::State& state) {
  const Ring ring = maskRing(static_cast<int>(state.range(0)));
  const auto levels = qel::PolygonMaskRenderObject::levelsFor(ring.size(), true);
  for (auto _ : state) {
    for (const auto& level : levels) {
      qel::TriangulationTask task(ring);
      task.setSplineSegments(level.segments);
      if (!task.run()) state.SkipWithError("mask build failed");
      benchmark::DoNotOptimize(task.fillIndices.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["levels"] = static_cast<double>(levels.size());
}
BENCHMARK(BM_MaskBuildRound)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

// The spline with s points per span, then the mesh of the smoothed ring.
void BM_MaskSmoothedBuild(benchmark::State& state) {
  const Ring ring = maskRing(4000);
  const int segments = static_cast<int>(state.range(0));
  for (auto _ : state) {
    qel::TriangulationTask task(ring);
    task.setSplineSegments(segments);
    if (!task.run()) state.SkipWithError("mask build failed");
    benchmark::DoNotOptimize(task.fillIndices.data());
  }
  state.SetItemsProcessed(state.iterations() * 4000);
}
BENCHMARK(BM_MaskSmoothedBuild)->Arg(3)->Arg(5)->Unit(benchmark::kMillisecond);

void BM_MaskSpline(benchmark::State& state) {
  const Ring ring = maskRing(4000);
  const int segments = static_cast<int>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(qel::TriangulationTask::catmullRomRing(ring, segments).data());
  state.SetItemsProcessed(state.iterations() * 4000);
}
BENCHMARK(BM_MaskSpline)->Arg(3)->Arg(9)->Arg(33)->Unit(benchmark::kMillisecond);

}  // namespace
