// Road-name placement per frame for a dense view of named roads: the fit test
// (screen projection of every path), glyph layout and the collisions, beside
// the bare projection of the same points as a reference.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "MapEngine/MapViewEngine/CameraState.h"
#include "MapEngine/MapViewEngine/ViewContext.h"
#include "MapEngine/MapViewEngine/ViewRenderState.h"
#include "MapEngine/Resource/QELShaderManager.h"
#include "MapEngine/ServiceLayer/Camera.h"
#include "MapEngine/ServiceLayer/EngineContextHolder.h"
#include "MapEngine/ServiceLayer/RoadNameObjectData.h"
#include "MapEngine/ServiceLayer/ServiceLayerStackRoadname.h"

namespace {

using namespace qel;

// Places the names of a fixed set of synthetic roads again and again and, as a second benchmark,
// projects the path points of the same set. The constructor does the untimed work: it sets the
// camera, then gives each road a label filled in by hand and a path. frame() then runs the
// placement over those same road objects, so it has to undo what an earlier frame may have left in
// them. The list of placed names holds raw pointers to roads that the view owns.
struct DenseView {
  static constexpr int kRoads = 400;
  static constexpr int kPointsPerRoad = 24;

  explicit DenseView(bool worldMode) {
    view = std::make_shared<ViewContext>(std::make_shared<QELShaderManager>(), &state);
    CameraState camera;
    camera.setViewport(0, 0, 1024, 768);
    camera.setScreenCenter(512, 384);
    camera.setCenter(Vector2<double>(0.0, 0.0));
    camera.setTileLevel(16);
    camera.setLevel({16, 0}, 1000, 1000);
    view->getCamera().update(camera);
    view->setViewport(0, 0, 1024, 768);
    auto holder = std::make_shared<EngineContextHolder>();
    // Curved roads criss-crossing the screen, each with a ten-glyph name.
    for (int r = 0; r < kRoads; ++r) {
      auto road = std::make_unique<RoadNameObjectData>(holder);
      POILabel& l = road->label.value();
      l.text1.width = 100;
      l.text1.height = 18;
      // Glyph g covers g * 10 to g * 10 + 10, so the ten boxes run from 0 to 100 without a gap and
      // add up to the width of 100 set above.
      for (uint16_t g = 0; g < 10; ++g) l.text1.glyphBoxes.emplace_back(g * 10, g * 10 + 10);
      l.text1.rendered = 1;
      l.texCoords[0] = {0, 0};
      l.texCoords[3] = {100, 18};
      // The label is marked as measured and rendered by hand, so placement can be timed without a
      // text renderer.
      l.textsMeasured = l.textsRendered = 1;
      l.state = POILabel::LABEL_READY;
      std::vector<Vector2<double>> points;
      // The remainders scatter the road centres over -700..700 by -500..500 around the map centre.
      // Road 15 gets 1455 mod 1400 - 700 = -645 for cx.
      const double angle = r * 0.37, cx = std::fmod(r * 97.0, 1400.0) - 700.0, cy = std::fmod(r * 61.0, 1000.0) - 500.0;
      for (int i = 0; i < kPointsPerRoad; ++i) {
        // t runs from -480 (i = 0) to 440 (i = 23), and point 12 lies exactly on the centre (cx,
        // cy).
        const double t = (i - kPointsPerRoad / 2) * 40.0;
        // The sine term shifts the point at right angles to the road's direction by up to 60
        // units. It changes sign with t, which bends the road into an S.
        points.emplace_back(cx + t * std::cos(angle) - 60.0 * std::sin(t / 300.0) * std::sin(angle),
                            cy + t * std::sin(angle) + 60.0 * std::sin(t / 300.0) * std::cos(angle));
      }
      // The path gets a pointer to the label inside the road. Roads are held by unique_ptr, so
      // growing the vector does not move them.
      auto path = std::make_shared<PolylinePath>(std::move(points), &l);
      path->setWorldMode(worldMode);
      road->setPath(path);
      road->setPosition(path->getMidpoint());
      road->ready = 1;
      roads.push_back(std::move(road));
    }
  }

  // One frame: fit, lay out, collide; the number of names placed.
  size_t frame() {
    placed.clear();
    for (auto& road : roads) {
      // Roads are reused from frame to frame, so the flag is reset to give each frame the same
      // start.
      road->label->fadingOut = 0;
      if (!road->fitsPath(view.get())) continue;
      road->updateLayout(view.get(), 0);
      if (road->screenRect.isValid()) placed.push_back(road.get());
    }
    // The size is read after this call, so names it takes off the list are not counted.
    ServiceLayerStackRoadname::sortAndCollide(placed, 2.0f);
    return placed.size();
  }

  // Declared before view, which is built with its address, and therefore destroyed after it.
  ViewRenderState state{nullptr};
  std::shared_ptr<ViewContext> view;
  std::vector<std::unique_ptr<RoadNameObjectData>> roads;
  ServiceLayerStackRoadname::RoadNameList placed;
};

void BM_RoadNamePlacement(benchmark::State& st) {
  DenseView dense(st.range(0) != 0);
  size_t shown = 0;
  for (auto _ : st) {
    shown = dense.frame();
    benchmark::DoNotOptimize(shown);
  }
  // Items are roads offered, whether placed or not.
  st.SetItemsProcessed(static_cast<int64_t>(st.iterations()) * DenseView::kRoads);
  st.counters["placed"] = static_cast<double>(shown);
  st.SetLabel(st.range(0) ? "world mode, road names" : "screen mode, road names");
}
BENCHMARK(BM_RoadNamePlacement)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Reference: projecting every path point once, which the fit test must do anyway.
void BM_ProjectPathPoints(benchmark::State& st) {
  DenseView dense(false);
  Camera& camera = dense.view->getCamera();
  for (auto _ : st) {
    // Summing the projected x values gives the loop a result, so the compiler cannot drop the
    // projections.
    float sum = 0.0f;
    for (auto& road : dense.roads) {
      for (const Vector2<double>& p : road->getPath()->getWorldPoints()) {
        Vector2<float> s;
        camera.worldToScreen(p, s);
        sum += s.x;
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  // Counted in roads, as in the placement benchmark, so the two rates compare directly; one
  // iteration projects 400 * 24 = 9600 points.
  st.SetItemsProcessed(static_cast<int64_t>(st.iterations()) * DenseView::kRoads);
  st.SetLabel("projection only, road names");
}
BENCHMARK(BM_ProjectPathPoints)->Unit(benchmark::kMicrosecond);

}  // namespace
