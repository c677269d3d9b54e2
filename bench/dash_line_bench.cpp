// A 10,000-point dashed polyline: its line object's geometry (tessellation,
// pattern distances, point starts) and the clipping into visible batches when
// the view shows a part of it, in input points per second, beside the plain
// tessellation of the same points as the reference.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "MapEngine/ServiceLayer/LineObjectData.h"
#include "MapEngine/Util/LineTessellator.h"

namespace {

constexpr int kPoints = 10000;

std::vector<qel::Vector2<float>> wavyLine(int n) {
  std::vector<qel::Vector2<float>> pts;
  pts.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) pts.push_back({i * 12.0f, 300.0f * float(std::sin(i * 0.05))});
  return pts;
}

std::shared_ptr<qel::LineStyle> dashedStyle() {
  auto style = std::make_shared<qel::LineStyle>();
  style->width = 4.0f;
  style->outlineWidth = 1.0f;
  style->dashPattern = {8, 4};
  return style;
}

void BM_PlainTessellation(benchmark::State& state) {
  const auto pts = wavyLine(kPoints);
  std::vector<qel::Vector2<float>> pos, ext;
  std::vector<qel::Vector2<double>> tex;
  for (auto _ : state) {
    pos.clear();
    ext.clear();
    tex.clear();
    qel::LineTessellator(pts, 2, 2, 1, pos, ext, &tex);
    benchmark::DoNotOptimize(pos.data());
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_PlainTessellation);

void BM_DashedLineGeometry(benchmark::State& state) {
  const auto pts = wavyLine(kPoints);
  qel::LineObjectData line(dashedStyle());
  for (auto _ : state) {
    line.buildGeometry(pts);
    benchmark::DoNotOptimize(line.positions.data());
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_DashedLineGeometry);

// The view shows a middle third of the line, crossed by its waves again and again.
void BM_DashedLineVisibleBatches(benchmark::State& state) {
  const auto pts = wavyLine(kPoints);
  qel::LineObjectData line(dashedStyle());
  qel::ObjectBounds all;
  all.minX = 0;
  all.maxX = pts.back().x;
  all.minY = -300;
  all.maxY = 300;
  line.setBounds(all);
  line.buildGeometry(pts);
  line.lastViewRect.minX = all.maxX / 3;
  line.lastViewRect.maxX = all.maxX * 2 / 3;
  line.lastViewRect.minY = -150;
  line.lastViewRect.maxY = 150;
  size_t batches = 0;
  for (auto _ : state) {
    line.rebuildVisibleBatches();
    batches = line.batches.size();
  }
  state.counters["batches"] = static_cast<double>(batches);
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_DashedLineVisibleBatches);

}  // namespace
