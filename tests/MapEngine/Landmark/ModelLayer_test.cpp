// The landmark layer's GL side: the job queue's per-frame limit, the bin of
// released render data, the ETC2-only upload, and a textured model drawn
// through the whole view.
#include <gtest/gtest.h>

#include <future>

#include "MCL/parser/ResourceConfiguration.h"
#include "MCL/parser/ResourceItem.h"
#include "MCL/parser/ResourcePackage.h"
#include "MapEngine/Landmark/ModelBlob.h"
#include "MapEngine/Landmark/ModelData.h"
#include "MapEngine/Landmark/ModelDataManager.h"
#include "MapEngine/Landmark/ModelJobQueue.h"
#include "MapEngine/Landmark/ModelObjectData.h"
#include "MapEngine/Landmark/ModelRenderData.h"
#include "MapEngine/Landmark/ModelRenderDataBin.h"
#include "MapEngine/Landmark/ServiceLayerStackModel.h"
#include "MapEngine/MapViewEngine/ViewContext.h"
#include "MapEngine/ServiceLayer/TiledViewFixture.h"
#include "base/SqlDatabase.h"
#include "support/LogCapture.h"

namespace qel::test {
namespace {

struct CountingObserver : RendererObserver {
  void requestRender() override { ++requests; }
  int requests = 0;
};

TEST(ModelJobQueueTest, AtMostFiveJobsWithGlWorkPerFrame) {
  ViewContext view(nullptr, nullptr);
  auto observer = std::make_shared<CountingObserver>();
  ModelJobQueue queue(observer);
  int ran = 0;
  for (int i = 0; i < 7; ++i) queue.push([&ran] { return ++ran > 0; });
  queue.push(nullptr);  // ignored
  EXPECT_EQ(observer->requests, 7);
  view.setNeedsRedraw(false, true);
  EXPECT_TRUE(queue.run(&view, 5));
  EXPECT_EQ(ran, 5);
  EXPECT_TRUE(view.needsRedraw());  // jobs were left behind
  view.setNeedsRedraw(false, true);
  EXPECT_TRUE(queue.run(&view, 5));
  EXPECT_EQ(ran, 7);
  EXPECT_FALSE(view.needsRedraw());
  EXPECT_FALSE(queue.run(&view, 5));

  // Jobs without GL work do not count: three idle and five busy run in one frame.
  int busy = 0;
  for (int i = 0; i < 3; ++i) queue.push([] { return false; });
  for (int i = 0; i < 5; ++i) queue.push([&busy] { return ++busy > 0; });
  EXPECT_TRUE(queue.run(&view, 5));
  EXPECT_EQ(busy, 5);
  EXPECT_EQ(queue.size(), 0u);
  EXPECT_FALSE(view.needsRedraw());

  // With the observer gone jobs still queue, without a frame request.
  observer.reset();
  queue.push([] { return true; });
  EXPECT_EQ(queue.size(), 1u);
}

TEST(ModelRenderDataBinTest, KeepsTheFirstPutForThreeSeconds) {
  ModelRenderDataBin bin;
  auto first = std::make_shared<ModelRenderData>();
  auto second = std::make_shared<ModelRenderData>();
  bin.put({"a", 0}, first, 1000);
  bin.put({"a", 0}, second, 1500);  // the key is taken: the older entry and time stay
  bin.put({"a", 1}, second, 1500);
  EXPECT_EQ(bin.size(), 2u);
  bin.purge(3999);
  EXPECT_EQ(bin.size(), 2u);
  bin.purge(4000);
  EXPECT_EQ(bin.size(), 1u);
  EXPECT_EQ(bin.take({"a", 0}), nullptr);
  EXPECT_EQ(bin.take({"a", 1}), second);
  EXPECT_EQ(bin.take({"a", 1}), nullptr);
}

TEST(ModelRenderDataTest, OnlyEtc2TexturesAreUploaded) {
  auto model = ModelData::parse("m", boxBlob(1, 1).data(), boxBlob(1, 1).size(), 0);
  ASSERT_TRUE(model);
  model->textureFormat = 0x1908;  // GL_RGBA
  LogCapture log;
  EXPECT_EQ(ModelRenderData::create(*model), nullptr);
  EXPECT_TRUE(log.containsTag("ModelRenderData", "Not supported texture format: 6408"));
}

// The test box is drawn with back faces culled: each of its triangles must
// face away from the box's centre, or that side of the box disappears.
TEST(ModelRenderDataTest, BoxBlobTrianglesFaceOutwards) {
  const std::vector<uint8_t> blob = boxBlob(4, 3);
  auto model = ModelData::parse("m", blob.data(), blob.size(), 0);
  ASSERT_TRUE(model);
  ASSERT_EQ(model->indices.size(), 36u);
  Vector3<float> centre{0, 0, 0};
  for (const auto& p : model->positions) centre += p * (1.0f / model->positions.size());
  for (size_t t = 0; t < model->indices.size(); t += 3) {
    const Vector3<float> a = model->positions[model->indices[t]], b = model->positions[model->indices[t + 1]],
                         c = model->positions[model->indices[t + 2]];
    const Vector3<float> u = b - a, v = c - a;
    const Vector3<float> normal{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
    const Vector3<float> out = (a + b + c) * (1.0f / 3.0f) - centre;
    EXPECT_GT(normal.x * out.x + normal.y * out.y + normal.z * out.z, 0.0f) << "triangle " << t / 3;
  }
}

TEST(ModelStackTest, VisibleAreaAndFootprintTests) {
  const double quad[8] = {0, 10, 10, 10, 10, 0, 0, 0};  // clockwise with y up
  EXPECT_TRUE(ServiceLayerStackModel::insideQuad(5, 5, quad));
  EXPECT_FALSE(ServiceLayerStackModel::insideQuad(11, 5, quad));
  EXPECT_FALSE(ServiceLayerStackModel::insideQuad(10, 5, quad));  // on an edge: outside
  const double inside[4] = {2, 2, 3, 3}, around[4] = {-5, -5, 30, 30}, crossing[4] = {8, -2, 4, 4},
               away[4] = {20, 20, 2, 2};
  EXPECT_TRUE(ServiceLayerStackModel::footprintMeetsQuad(inside, quad));
  EXPECT_TRUE(ServiceLayerStackModel::footprintMeetsQuad(around, quad));
  EXPECT_TRUE(ServiceLayerStackModel::footprintMeetsQuad(crossing, quad));
  EXPECT_FALSE(ServiceLayerStackModel::footprintMeetsQuad(away, quad));
}

// One ETC2 block of a single colour: differential mode, red base, no delta.
BlobTexture redTexture() {
  BlobTexture t;
  t.data = {0xF8, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00};
  return t;
}

class ModelViewTest : public TiledViewFixture {
 protected:
  void TearDown() override {
    TiledViewFixture::TearDown();
    if (ModelDataManager* m = ModelDataManager::getInstance()) m->finalize();
    ModelDataManager::destroyInstance();
    if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
  }

  std::string writeDatabase() {
    char tmpl[] = "/tmp/qel_modelview_XXXXXX";
    EXPECT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    const std::string path = dir + "/models.db";
    auto db = SqlDatabase::open(path.c_str(), SqlDatabase::kReadWriteCreate);
    EXPECT_TRUE(db);
    SqlDatabase::exec(db.get(), "CREATE TABLE map (modelid TEXT PRIMARY KEY, data BLOB)");
    SqlDatabase::StatementHandle insert;
    SqlDatabase::prepare(insert, db.get(), "INSERT INTO map (modelid, data) VALUES (?, ?)");
    const std::vector<uint8_t> blob = boxBlob(1, 1, {redTexture()});
    const std::string id = "tower";  // bound without a copy
    SqlDatabase::Statement st(insert);
    st.reset();
    st.bindText(1, id);
    st.bindBlob(2, blob.data(), int(blob.size()));
    EXPECT_EQ(st.step(), SqlDatabase::kStepDone);
    st.reset();
    insert.reset();
    SqlDatabase::close(db);
    return path;
  }

  std::string dir;
};

TEST_F(ModelViewTest, TexturedLandmarkDrawsInTheTiltedView) {
  using W = TileWriter;
  serve({{200, W::Layer{200, 2,
                        {{1, W::kPoint,
                          {W::Feature({{{8192, 8192}}}, {{"model", "tower"}, {"scaleX", "120"}, {"scaleY", "120"},
                                                         {"scaleZ", "80"}, {"angle", "0"}})}}}}}});
  auto package = std::make_shared<ResourcePackage>("/tmp", 1, "MODEL_RESOURCE", "models", "1", kPackageData);
  auto record = std::make_unique<ResourceItemRecord>();
  record->code = "3DMODEL_ETC2_DB";
  record->fullPath = writeDatabase();
  package->addResource(std::make_shared<ResourceItem>(std::move(record)));
  ResourcePackageMap packages;
  packages["MODEL_RESOURCE"] = package;
  TestLayer layer;
  layer.id = 200;
  layer.type = 5;
  layer.stacks = {{1, 0}};
  layer.tileUrl = tileUrl(200);
  auto config = makeConfiguration({layer}, R"({"200":{"1":[{"geometry":{"model-opacity":"1"}}]}})", {200},
                                  std::make_shared<ResourceConfiguration>(std::move(packages)));
  ASSERT_TRUE(config);
  ModelDataManager* models = ModelDataManager::createInstance();
  ASSERT_TRUE(models->initialize(config));

  // The layer exists only where the context offers both ETC2 formats.
  if (!LayerManager::contextHasEtc2Textures()) GTEST_SKIP() << "no ETC2 textures in this GL context";
  open(config, [](ViewRenderState& state) { state.showLandmark = true; }, [this] { return hasStacks(BUILDING); });
  camera_->setTiltAngle(45.0f, false);
  // Load, upload as a job and fade in over 350 ms.
  auto* stack = [this]() -> ServiceLayerStackModel* {
    for (auto* s : engine_->getLayerManager()->getRenderStacks())
      if (auto* m = dynamic_cast<ServiceLayerStackModel*>(s)) return m;
    return nullptr;
  }();
  ASSERT_NE(stack, nullptr);
  ASSERT_EQ(stack->models.size(), 1u);
  for (int i = 0; i < 200 && !(stack->models[0]->state == kModelShown && !stack->models[0]->fade); ++i) {
    frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  frame();
  ASSERT_EQ(stack->models[0]->state, kModelShown);
  EXPECT_FALSE(stack->models[0]->failed);
  // The baked grey shade mixed half and half with the red texture.
  std::vector<Pixel> pixels = column();
  size_t textured = 0;
  for (const Pixel& p : pixels) textured += p[0] > p[1] + 50 && std::abs(int(p[1]) - int(p[2])) < 10;
  EXPECT_GT(textured, 10u);
  saveFrameIfFailed(gl(), "_landmark");
}

}  // namespace
}  // namespace qel::test
