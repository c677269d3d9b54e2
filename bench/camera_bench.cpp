// Tile cover of a tilted view, and screen/world conversions of the camera.
#include <benchmark/benchmark.h>

#include <memory>

#include "MapEngine/MapViewEngine/CameraState.h"
#include "MapEngine/MapViewEngine/ViewContext.h"
#include "MapEngine/ServiceLayer/Camera.h"
#include "MapEngine/Tile/SimpleTileCover.h"

namespace {

// Builds the state that all three benchmarks start from, with only the tilt left to the caller.
// The screen centre (540, 960) is half of the 1080 by 1920 viewport, so a change to one has to be
// carried over to the other.
qel::CameraState tiltedState(float tilt) {
  qel::CameraState s;
  s.setViewport(0, 0, 1080, 1920);
  s.setScreenCenter(540, 960);
  s.setCenter({14135678.0, 4518253.0});
  s.setTileLevel(16);
  s.setLevel({16, 0}, 4000, 4000);
  s.setTilt(tilt);
  s.setRotation(30.0f);
  return s;
}

void BM_TileCoverTiltedView(benchmark::State& state) {
  auto view = std::make_shared<qel::ViewContext>(nullptr, nullptr);
  qel::Camera& camera = view->getCamera();
  camera.update(tiltedState(56.0f));
  camera.setFogClipRow(0);
  const qel::ViewQuad& g = camera.getGroundArea();
  double bounds[4] = {g.getMinX(), g.getMaxX(), g.getMaxY(), g.getMinY()};
  size_t tiles = 0;
  for (auto _ : state) {
    qel::SimpleTileCover cover;
    // The step survives rounding: near 1.4e7 neighbouring doubles are about 1.9e-9 apart, far less
    // than 1e-6.
    bounds[0] -= 1e-6;  // a new box each round so that the cover rebuilds
    view->setVisibleBounds(bounds);
    cover.update(view);
    tiles = cover.tiles().size();
    benchmark::DoNotOptimize(cover.tiles().data());
  }
  state.counters["tiles"] = double(tiles);
}
BENCHMARK(BM_TileCoverTiltedView);

void BM_ScreenToWorld(benchmark::State& state) {
  qel::CameraState s = tiltedState(45.0f);
  int32_t x = 0;
  for (auto _ : state) {
    qel::Vector2<double> w;
    benchmark::DoNotOptimize(s.screenToWorld(x, 1500, w));
    benchmark::DoNotOptimize(w);
    // Walks across the viewport's width and wraps inside it: 1078 + 7 = 1085 becomes 5, so x stays
    // within 0 to 1079.
    x = (x + 7) % 1080;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ScreenToWorld);

void BM_WorldToScreen(benchmark::State& state) {
  qel::CameraState s = tiltedState(45.0f);
  double dx = 0.0;
  for (auto _ : state) {
    qel::Vector2<float> p;
    benchmark::DoNotOptimize(s.worldToScreen({14135678.0 + dx, 4518253.0 + 100.0}, p));
    benchmark::DoNotOptimize(p);
    // dx climbs by 3 from 0 to 501, the first value over 500, restarts at -500 and from there
    // climbs to 502 before it restarts again.
    dx = dx > 500.0 ? -500.0 : dx + 3.0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WorldToScreen);

}  // namespace
