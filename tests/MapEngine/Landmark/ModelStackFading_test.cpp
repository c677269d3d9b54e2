// The landmark stack's per-frame rules without GL: models fade in below the
// horizon line over the fog band, and released models go to the layer's bin
// and come back from it, on the engine's test clock.
#include <gtest/gtest.h>

#include <unordered_set>

#include "MapEngine/Camera/SampleLevelTable.h"
#include "MapEngine/Landmark/ModelDataRequest.h"
#include "MapEngine/Landmark/ModelObjectData.h"
#include "MapEngine/Landmark/ModelRenderData.h"
#include "MapEngine/Landmark/ModelRenderDataBin.h"
#include "MapEngine/Landmark/ModelSupportHolder.h"
#include "MapEngine/Landmark/ServiceLayerStackModel.h"
#include "MapEngine/MapViewEngine/CameraTransform.h"
#include "MapEngine/MapViewEngine/ViewContext.h"
#include "MapEngine/ServiceLayer/ServiceLayerTileData.h"
#include "base/TimeUtil.h"
#include "support/TestClock.h"

namespace qel::test {
namespace {

constexpr int kWidth = 400, kHeight = 400;
const Vector2<double> kCentre(14135678.0, 4518253.0);

class ModelStackFadingTest : public ::testing::Test {
 protected:
  ModelStackFadingTest() : transform(nullptr), view(nullptr, nullptr), tile(TileID(13, 1, 1)), stack(&tile) {
    transform.setViewport(0, 0, kWidth, kHeight);
    transform.setScreenCenter(kWidth / 2, kHeight / 2);
    transform.setLevelTable(sampleLevelTable());
    transform.setCenter(kCentre, 0, 0);
    transform.setViewLevel({13, 0}, 0, 0);
    transform.update(uint64_t(getElapsedMilliseconds()));
    view.updateCamera(transform.getState());
    holder->bin = std::make_shared<ModelRenderDataBin>();
    stack.holder = holder;
  }

  // The world point under a screen point of the view.
  Vector2<double> worldAt(int x, int y) {
    Vector2<double> w;
    EXPECT_TRUE(view.getCameraState().screenToWorld(x, y, w));
    return w;
  }

  ModelObjectData& addModel(const std::string& id, const Vector2<double>& at) {
    auto m = std::make_unique<ModelObjectData>();
    m->initialise(id, 0, at, 1.0f, 1.0f, 1.0f, 0.0f);
    m->holder = holder;
    stack.models.push_back(std::move(m));
    return *stack.models.back();
  }

  // One update against a quad around the whole view, or one far away.
  void update(bool inView) {
    const double r = 1e7, cx = inView ? kCentre.x : kCentre.x + 3 * r, cy = kCentre.y;
    const double quad[8] = {cx - r, cy + r, cx + r, cy + r, cx + r, cy - r, cx - r, cy - r};
    std::unordered_set<std::string> names;
    stack.prepareRender3D(&view, quad, nullptr, names);
  }

  TestClock clock{10000.0};
  CameraTransform transform;
  ViewContext view;
  ServiceLayerTileData tile;
  ServiceLayerStackModel stack;
  std::shared_ptr<ModelSupportHolder> holder = std::make_shared<ModelSupportHolder>();
};

TEST_F(ModelStackFadingTest, ModelsFadeInFromTheHorizonOverTheFogBand) {
  const struct {
    int32_t horizon;
    float fog;
    int screenY;
    float factor;
    bool requested;  // only a model below the horizon counts as inside the view
  } cases[] = {
      {100, 50.0f, 125, 0.5f, true}, {100, 50.0f, 90, 0.0f, false}, {100, 50.0f, 200, 1.0f, true},
      {100, 50.0f, 140, 0.8f, true}, {0, 50.0f, 90, 1.0f, true},    {100, 0.0f, 125, 1.0f, true},
  };
  for (const auto& c : cases) {
    stack.models.clear();
    view.setHorizon(c.horizon, c.fog);
    ModelObjectData& m = addModel("tower", worldAt(kWidth / 2, c.screenY));
    update(true);
    EXPECT_NEAR(m.targetAlpha, c.factor, 0.01f) << "horizon " << c.horizon << " fog " << c.fog << " y " << c.screenY;
    EXPECT_EQ(m.state == kModelLoading, c.requested) << "horizon " << c.horizon << " y " << c.screenY;
  }
}

TEST_F(ModelStackFadingTest, ReleasedModelsWaitInTheBinAndPendingLoadsTimeOut) {
  const ModelRenderDataBin::Key key{"tower", 0};
  auto data = std::make_shared<ModelRenderData>();
  holder->bin->put(key, data, int64_t(clock.now()));
  ModelObjectData& m = addModel("tower", kCentre);

  // In view: the model is taken from the bin without a request, then fades in.
  update(true);
  EXPECT_EQ(m.state, kModelLoading);
  EXPECT_EQ(m.renderData, data);
  EXPECT_EQ(m.request, nullptr);
  EXPECT_EQ(holder->bin->size(), 0u);
  update(true);
  EXPECT_EQ(m.state, kModelShown);
  ASSERT_EQ(stack.drawList.size(), 1u);

  // Out of view: it fades out while still drawn, and is hidden once the fade ends.
  m.lastDrawn = int64_t(clock.now());
  update(false);
  EXPECT_TRUE(m.fadingOut);
  EXPECT_EQ(stack.drawList.size(), 1u);
  clock.advance(ModelObjectData::kFadeMs);
  m.advanceFade(&view, int64_t(clock.now()));
  EXPECT_EQ(m.state, kModelHidden);
  const int64_t drawn = m.lastDrawn;

  // 3000 ms after its last draw it is released into the bin.
  clock.set(double(drawn + 3000));
  update(false);
  EXPECT_EQ(m.state, kModelHidden);
  clock.set(double(drawn + 3001));
  update(false);
  EXPECT_EQ(m.state, kModelIdle);
  EXPECT_EQ(m.renderData, nullptr);
  EXPECT_EQ(holder->bin->size(), 1u);

  // Back in view it is taken back from the bin, still without a request.
  update(true);
  EXPECT_EQ(m.state, kModelLoading);
  EXPECT_EQ(m.renderData, data);
  EXPECT_EQ(m.request, nullptr);

  // A model nobody holds is requested; out of view its load is given up after 2000 ms.
  ModelObjectData& other = addModel("bridge", kCentre);
  update(true);
  ASSERT_EQ(other.state, kModelLoading);
  ASSERT_NE(other.request, nullptr);
  const std::shared_ptr<ModelDataRequest> request = other.request;
  const int64_t asked = other.requestTime;
  clock.set(double(asked + 2000));
  update(false);
  EXPECT_EQ(other.state, kModelLoading);
  clock.set(double(asked + 2001));
  update(false);
  EXPECT_EQ(other.state, kModelIdle);
  EXPECT_EQ(other.request, nullptr);
  EXPECT_TRUE(request->cancelled);
}

}  // namespace
}  // namespace qel::test
