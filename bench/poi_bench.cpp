// POI label layout and collision per frame for N POIs, beside a cheaper
// reference in the same program.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "MapEngine/MapViewEngine/CameraState.h"
#include "MapEngine/MapViewEngine/STYLE_INFO.h"
#include "MapEngine/MapViewEngine/ViewContext.h"
#include "MapEngine/MapViewEngine/ViewRenderState.h"
#include "MapEngine/Resource/QELShaderManager.h"
#include "MapEngine/ServiceLayer/Camera.h"
#include "MapEngine/ServiceLayer/EngineContextHolder.h"
#include "MapEngine/ServiceLayer/POIObjectData.h"
#include "MapEngine/ServiceLayer/ServiceLayerStackPOI.h"
#include "MapEngine/ServiceLayer/ServiceLayerTileData.h"
#include "MapEngine/Texture/ImageSlot.h"

namespace {

using namespace qel;

constexpr double kCentreX = 14135678.0, kCentreY = 4518253.0;

// N ready POIs (16 x 16 icon, a 60 x 14 one-line label) spread over the view.
struct PoiScene {
  explicit PoiScene(int n) : tile(TileID(15, 0, 0)), stack(&tile, false) {
    view = std::make_shared<ViewContext>(std::make_shared<QELShaderManager>(), &state);
    CameraState camera;
    camera.setViewport(0, 0, 1024, 768);
    camera.setScreenCenter(512, 384);
    camera.setCenter(Vector2<double>(kCentreX, kCentreY));
    camera.setTileLevel(15);
    camera.setLevel({15, 0}, 1000, 1000);
    view->getCamera().update(camera);
    view->getCamera().setPoiClipArea(0, 1024, 768, 0);
    style->placements = {LabelPlacement(2, 4, 0, 0)};
    style->placements[0].gapTop = 1.0f;
    std::mt19937 random(7);
    std::uniform_real_distribution<double> spread(-1500.0, 1500.0);
    std::uniform_int_distribution<int> grade(1, 9);
    ImageSlot slot{};
    for (int i = 0; i < n; ++i) {
      auto object = std::make_unique<POIObjectData>(stack.engineCell, POIObjectData::kIconAndLabel);
      object->setStyle(style);
      object->setPosition(Vector2<double>(kCentreX + spread(random), kCentreY + spread(random) * 0.75));
      object->grade = grade(random);
      object->animateFade = 0;  // shown at once, so collisions see them
      object->icon->setTextureRegions(&slot, ImageRect{32, 32, 0, 0}, false, false);
      object->label->text1.text = "label";
      object->label->text1.width = 60;
      object->label->text1.height = 14;
      object->label->setState(POILabel::LABEL_READY);
      inStackOrder.push_back(object.get());
      stack.objects.push_back(std::move(object));
    }
  }

  // As the stack's frame does: the objects taken in stack order (the collision
  // leaves the list in its own order), shown again and laid out.
  // With `copy`, what the collision reads is copied as each object is laid out.
  void layout(bool copy = false) {
    kept.assign(inStackOrder.begin(), inStackOrder.end());
    if (copy) stack.beginCollisionCopies(kept.size());
    for (POIObjectData* p : kept) {
      p->updateDistance(view.get());
      p->updateLayout(view.get(), 0);
      if (copy) stack.copyForCollision(p);
    }
  }

  ViewRenderState state{nullptr};
  std::shared_ptr<ViewContext> view;
  std::shared_ptr<STYLE_INFO> style = std::make_shared<STYLE_INFO>();
  ServiceLayerTileData tile;
  ServiceLayerStackPOI stack;
  std::vector<POIObjectData*> inStackOrder;
  std::vector<POIObjectData*> kept;
};

void BM_PoiLayoutAndCollision(benchmark::State& state) {
  PoiScene scene(static_cast<int>(state.range(0)));
  const std::vector<POIObjectData*> markers;
  std::vector<POIObjectData*> obstacles;
  for (auto _ : state) {
    scene.layout(true);
    obstacles.clear();
    scene.stack.collide(scene.view.get(), scene.kept, markers, obstacles);
    benchmark::DoNotOptimize(scene.kept.data());
  }
  size_t shown = 0;
  for (POIObjectData* p : scene.kept) shown += p->isShown() ? 1 : 0;
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["shown"] = static_cast<double>(shown);
}
BENCHMARK(BM_PoiLayoutAndCollision)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Reference: the quads and boxes alone, without the collision steps.
void BM_PoiLayoutOnly(benchmark::State& state) {
  PoiScene scene(static_cast<int>(state.range(0)));
  for (auto _ : state) scene.layout();
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PoiLayoutOnly)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The per-frame fade step of the draw, for labels that are shown, hidden with
// three placements to try, and fading, a third each.
void BM_PoiFades(benchmark::State& state) {
  PoiScene scene(static_cast<int>(state.range(0)));
  scene.style->placements = {LabelPlacement(2, 4, 0, 0), LabelPlacement(1, 5, 0, 0), LabelPlacement(3, 6, 0, 0)};
  for (size_t i = 0; i < scene.inStackOrder.size(); ++i) {
    POIObjectData* p = scene.inStackOrder[i];
    p->animateFade = 1;
    p->icon->fadingOut = p->label->fadingOut = i % 3 == 1 ? 1 : 0;
    p->icon->fade = p->label->fade = i % 3 == 2 ? 0.5f : static_cast<float>(i % 3 == 0);
  }
  int64_t now = 1000;
  for (auto _ : state) {
    scene.view->setFrameTime(now += 16);
    for (POIObjectData* p : scene.inStackOrder) p->updateFades(scene.view.get());
    benchmark::DoNotOptimize(scene.inStackOrder.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PoiFades)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
