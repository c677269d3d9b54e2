// Line tessellation throughput in emitted vertices per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "MapEngine/Util/LineTessellator.h"
#include "MapEngine/Util/MeshBuilder.h"
#include "MapEngine/Util/RouteLineTessellator.h"

namespace {

// Measures three ways of turning one polyline into mesh vertices, reported as vertices per second.
// Each benchmark builds its input once with road, a sine wave with points 40 units apart in x and
// up to 300 either side of zero in y, then tessellates it anew in each pass. The vertex counts are
// summed over the passes, so the total goes to SetItemsProcessed without multiplying by
// iterations.
std::vector<qel::Vector2<float>> road(int n) {
  std::vector<qel::Vector2<float>> pts;
  for (int i = 0; i < n; ++i) pts.push_back({i * 40.0f, 300.0f * float(std::sin(i * 0.35))});
  return pts;
}

void BM_LineTessellator(benchmark::State& state) {
  auto pts = road(static_cast<int>(state.range(0)));
  std::vector<qel::Vector2<float>> pos, ext;
  std::vector<qel::Vector2<double>> tex;
  size_t vertices = 0;
  for (auto _ : state) {
    // Clearing keeps the vectors' capacity, so later passes can refill the same memory instead of
    // growing it again.
    pos.clear();
    ext.clear();
    tex.clear();
    qel::LineTessellator(pts, 2, 2, 1, pos, ext, &tex);
    vertices += pos.size();
  }
  state.SetItemsProcessed(static_cast<int64_t>(vertices));
}
BENCHMARK(BM_LineTessellator)->Arg(16)->Arg(512);

void BM_RouteLineTessellator(benchmark::State& state) {
  auto pts = road(static_cast<int>(state.range(0)));
  std::vector<qel::Vector2<float>> pos, ext;
  std::vector<qel::Vector2<double>> tex;
  std::vector<uint32_t> table;
  size_t vertices = 0;
  for (auto _ : state) {
    pos.clear();
    ext.clear();
    tex.clear();
    table.clear();
    // A new tessellator per pass keeps state from carrying over, and puts its construction into
    // the measured time.
    qel::RouteLineTessellator t;
    t.tessellate(pts, 1, 1, 1, pos, ext, &tex, &table);
    vertices += pos.size();
  }
  state.SetItemsProcessed(static_cast<int64_t>(vertices));
}
BENCHMARK(BM_RouteLineTessellator)->Arg(512);

void BM_PolylineStripMesh(benchmark::State& state) {
  auto pts = road(static_cast<int>(state.range(0)));
  size_t vertices = 0;
  for (auto _ : state) {
    qel::Vector2<float>* v = nullptr;
    uint16_t* idx = nullptr;
    uint16_t vc = 0, ic = 0;
    // The point count is narrowed to 16 bits, so the argument must stay at or below 65,535; 512
    // fits.
    qel::buildPolylineStripMesh(pts.data(), static_cast<uint16_t>(pts.size()), &v, &vc, &idx, &ic, 8, 8);
    vertices += vc;
    std::free(v);
    std::free(idx);
  }
  state.SetItemsProcessed(static_cast<int64_t>(vertices));
}
BENCHMARK(BM_PolylineStripMesh)->Arg(512);

}  // namespace
