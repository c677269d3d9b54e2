/*
 * Steps service layers by hand through updateTileData, with a made-up millisecond clock and no
 * real loading. A test puts tiles on the cover it shares with the layer, updates so the layer
 * creates its requests, settles those requests itself, and updates again so the layer takes up the
 * outcome. The checks then read the current tiles, the retained count and how often each tile was
 * requested. The table tests need none of this: they call static functions of ServiceLayer and
 * LayerManager with fixed inputs.
 */
#include <gtest/gtest.h>

#include <map>

#include "MapEngine/MapViewEngine/CameraState.h"
#include "MapEngine/MapViewEngine/ViewContext.h"
#include "MapEngine/ServiceLayer/BackgroundServiceLayer.h"
#include "MapEngine/ServiceLayer/LayerManager.h"
#include "MapEngine/ServiceLayer/ServiceLayer.h"
#include "MapEngine/ServiceLayer/ServiceLayerStackData.h"
#include "MapEngine/ServiceLayer/ServiceLayerTileData.h"
#include "MapEngine/Tile/ServiceLayerTileCacheData.h"
#include "MapEngine/Tile/ServiceLayerTileReqBase.h"
#include "MapEngine/Tile/TileCoverStrategy.h"
#include "MapEngine/Tile/TileZoom.h"
#include "LayerTestConfig.h"

namespace qel::test {
namespace {

// A request the test finishes or fails by hand.
struct ManualRequest : ServiceLayerTileReqBase {
  explicit ManualRequest(const TileID& t) : tile(t) {}
  void start() override { st = kTileRequestStreaming; }
  // Falls back to idle rather than failed, so a cancelled tile is not mistaken for one awaiting a
  // retry. The counter keeps the evidence, since the state alone looks like a request that was
  // never started.
  void cancel() override {
    st = kTileRequestIdle;
    ++cancelled;
  }
  int32_t state() override { return st; }
  std::shared_ptr<ServiceLayerTileData> takeResult() override { return result; }
  // Gives the tile a single polygon stack, so that it has something to draw. The layer sees the
  // result at its next update, not here.
  void finish() {
    result = std::make_shared<ServiceLayerTileData>(tile);
    result->addStack(std::make_unique<ServiceLayerStackData>(result.get()));
    result->stacks[0]->setRenderKind(POLYGON);
    st = kTileRequestDone;
  }
  TileID tile;
  int32_t st = kTileRequestIdle;
  int cancelled = 0;
  std::shared_ptr<ServiceLayerTileData> result;
};

// Tests edit list and coverLevel directly. Neither is derived from the other, so a change of level
// must set both. update() reports false even after such an edit.
struct FixedCover : TileCoverStrategy {
  bool update(const std::shared_ptr<ViewContext>&) override { return false; }
  const std::vector<TileID>& tiles() const override { return list; }
  uint8_t level() const override { return coverLevel; }
  std::vector<TileID> list;
  uint8_t coverLevel = 16;
};

// Records every request it makes, newest last per tile.
template <typename Base>
struct Recording : Base {
  using Base::Base;
  // Keeps a second reference to the request, so a test can still inspect it after the layer has
  // let go of it. The length of a tile's vector is the number of times it was asked for; back()
  // needs at least one earlier request.
  std::shared_ptr<ServiceLayerTileReqBase> createTileRequest(const ServiceLayer::ViewPtr&, const TileID& t) override {
    auto r = std::make_shared<ManualRequest>(t);
    requests[t].push_back(r);
    return r;
  }
  std::map<TileID, std::vector<std::shared_ptr<ManualRequest>>> requests;
};

class ServiceLayerTest : public ::testing::Test {
 protected:
  ServiceLayerTest() : view(std::make_shared<ViewContext>(nullptr, nullptr)), cover(std::make_shared<FixedCover>()) {}
  std::shared_ptr<ViewContext> view;
  std::shared_ptr<FixedCover> cover;
};

TEST(ServiceLayerTables, CacheLimitAndSourceMode) {
  struct Limit {
    size_t n, p, limit;
  } limits[] = {{0, 0, 20}, {4, 0, 21}, {16, 0, 60}, {40, 0, 80}, {4, 3, 24}};
  for (const Limit& l : limits) EXPECT_EQ(ServiceLayer::cacheLimit(l.n, l.p), l.limit) << l.n;
  // Mode 1 needs flag 0x2 and otherwise gives 0. Mode 2 needs 0x2 and 0x4 together: with 0x6 it
  // stays 2, with 0x2 alone it drops to 1, with no flags to 0. Modes 0 and 3 come back unchanged
  // in their rows, whatever the flags there.
  struct Mode {
    int32_t dbMode;
    uint16_t flags;
    int32_t mode;
  } modes[] = {{0, 0x7, 0}, {1, 0x2, 1}, {1, 0x4, 0}, {2, 0x2, 1}, {2, 0x6, 2}, {2, 0x0, 0}, {3, 0x0, 3}};
  for (const Mode& m : modes) EXPECT_EQ(ServiceLayer::sourceModeFor(m.dbMode, m.flags), m.mode) << m.dbMode << "/" << m.flags;
}

TEST_F(ServiceLayerTest, OneFinishedTilePerFrameWhileTransitioning) {
  Recording<ServiceLayer> layer(nullptr, 1, cover);
  cover->list = {TileID(16, 1, 1), TileID(16, 1, 2), TileID(16, 1, 3)};
  layer.updateTileData(view, 0);
  for (auto& it : layer.requests) it.second.back()->finish();
  // All three requests are already done, so only the motion flag can spread them out: the ready
  // count must go 1, 2, 3 over the frames.
  view->getCameraState().setInMotion(true);
  int ready = 0;
  for (int frame = 0; frame < 3; ++frame) {
    EXPECT_TRUE(layer.updateTileData(view, 10 + frame)) << frame;
    int now = 0;
    for (const auto& it : layer.getCurrentTiles()) now += it.second->loadState() == ServiceLayerTileCacheData::kReady;
    EXPECT_EQ(now, ready + 1) << frame;
    ready = now;
  }
  // Nothing is left to take up, so the update reports no change.
  EXPECT_FALSE(layer.updateTileData(view, 20));
}

TEST_F(ServiceLayerTest, LeavingCancelsComingBackReusesReadyData) {
  Recording<ServiceLayer> layer(nullptr, 1, cover);
  const TileID a(16, 5, 5), b(16, 5, 6);
  cover->list = {a, b};
  layer.updateTileData(view, 0);
  layer.requests[a].back()->finish();
  // Takes up the data of a while b is still streaming, so the two tiles leave the cover in
  // different states.
  layer.updateTileData(view, 1);
  cover->list = {};
  EXPECT_TRUE(layer.updateTileData(view, 2));
  EXPECT_EQ(layer.requests[b].back()->cancelled, 1);
  cover->list = {a, b};
  layer.updateTileData(view, 3);
  EXPECT_EQ(layer.requests[a].size(), 1u);  // drawn from the retained data
  EXPECT_EQ(layer.requests[b].size(), 2u);  // asked again
  EXPECT_EQ(layer.getCurrentTiles().at(a)->loadState(), ServiceLayerTileCacheData::kReady);
}

TEST_F(ServiceLayerTest, FailedTileIsRequestedAgainAfterTheRetryDelay) {
  Recording<ServiceLayer> layer(nullptr, 1, cover);
  const TileID t(16, 7, 7);
  cover->list = {t};
  layer.updateTileData(view, 0);
  layer.requests[t].back()->st = kTileRequestFailed;
  // The failure is noticed here, at 100, and the delay counts from this update rather than from
  // the request at 0. One millisecond short of it must not ask again.
  layer.updateTileData(view, 100);
  layer.updateTileData(view, 100 + ServiceLayer::kFailedRetryDelayMs - 1);
  EXPECT_EQ(layer.requests[t].size(), 1u);
  layer.updateTileData(view, 100 + ServiceLayer::kFailedRetryDelayMs);
  ASSERT_EQ(layer.requests[t].size(), 2u);
  EXPECT_EQ(layer.requests[t].back()->st, kTileRequestStreaming);
}

TEST_F(ServiceLayerTest, TrimKeepsCountAndEvictsOneAgedTilePerFrame) {
  Recording<ServiceLayer> layer(nullptr, 1, cover);
  for (uint32_t i = 0; i < 30; ++i) cover->list.push_back(TileID(16, 100 + i, 1));
  layer.updateTileData(view, 0);
  // Tiles in the cover count as retained too, even while they are still loading.
  EXPECT_EQ(layer.retainedCount(), 30u);
  cover->list.resize(2);
  layer.updateTileData(view, 1000);
  EXPECT_EQ(layer.retainedCount(), 20u);  // max(min(10, 60), max(4, 20))
  // Age counts from the update at 1000, when the tiles left the cover; counted from 0 they would
  // already be too old here. An age equal to the limit is still kept. One millisecond later a
  // single tile goes, and the next waits for another update although it left at the same time.
  layer.updateTileData(view, 1000 + ServiceLayer::kRetainedMaxAgeMs);
  EXPECT_EQ(layer.retainedCount(), 20u);  // not older than the limit yet
  layer.updateTileData(view, 1001 + ServiceLayer::kRetainedMaxAgeMs);
  EXPECT_EQ(layer.retainedCount(), 19u);
  layer.updateTileData(view, 1002 + ServiceLayer::kRetainedMaxAgeMs);
  EXPECT_EQ(layer.retainedCount(), 18u);
}

TEST_F(ServiceLayerTest, BackgroundDrawsAncestorsWhileZoomingInAndChildrenWhileZoomingOut) {
  TestLayer record;
  record.id = 1;
  auto info = makeLayerInfo(record);
  auto zoom = std::make_shared<TileZoom>(std::vector<uint8_t>{14, 15});
  Recording<BackgroundServiceLayer> layer(nullptr, 1, *info, cover, zoom);
  // Level 14 drawn once, so its data has visible stacks.
  const TileID parent(14, 10, 10);
  cover->coverLevel = 14;
  cover->list = {parent};
  layer.updateTileData(view, 0);
  layer.requests[parent].back()->finish();
  layer.updateTileData(view, 1);
  ServiceLayer::StackList out;
  layer.collectDrawStacks(view, out);
  ASSERT_FALSE(out.empty());
  // Zoom in: the four children load; each is drawn through the parent, without a placeholder.
  cover->coverLevel = 15;
  // Doubling the parent's 10, 10 gives 20 and 21 on each axis.
  cover->list = {TileID(15, 20, 20), TileID(15, 20, 21), TileID(15, 21, 20), TileID(15, 21, 21)};
  layer.updateTileData(view, 2);
  // The parent is no longer in the cover, yet stays current to stand in for its children.
  EXPECT_EQ(layer.getCurrentTiles().count(parent), 1u);
  for (const TileID& t : cover->list) EXPECT_FALSE(layer.getCurrentTiles().at(t)->getPlaceholderData());
  // Forget the parent; the children load and are drawn. Zooming out then draws
  // all four for the loading parent, which keeps its placeholder.
  const auto children = cover->list;
  layer.clearCache();
  layer.clearTileMap();
  layer.updateTileData(view, 4);
  // back() picks the newest request of each child, as those made at time 2 came before the
  // clearing.
  for (const TileID& t : children) layer.requests[t].back()->finish();
  layer.updateTileData(view, 5);
  out.clear();
  // The output is not checked; the call is what marks the children as drawn before the zoom out.
  layer.collectDrawStacks(view, out);
  cover->coverLevel = 14;
  cover->list = {parent};
  layer.updateTileData(view, 6);
  for (const TileID& t : children) EXPECT_EQ(layer.getCurrentTiles().count(t), 1u) << t.x << "," << t.y;
  EXPECT_TRUE(layer.getCurrentTiles().at(parent)->getPlaceholderData());
}

TEST_F(ServiceLayerTest, BackgroundPrefetchHoldsBaseAndCoarserTiles) {
  TestLayer record;
  record.id = 1;
  auto info = makeLayerInfo(record);
  auto zoom = std::make_shared<TileZoom>(std::vector<uint8_t>{10, 12, 14, 16});
  Recording<BackgroundServiceLayer> layer(nullptr, 1, *info, cover, zoom);
  cover->coverLevel = 16;
  // At level 12 the coordinates are divided by 16, so 64, 65 and 70 all give 4 and the three tiles
  // share one entry. The base tile follows the view instead: dividing by 64 would give 1, 1, not
  // 512, 512. Level 14 is not listed.
  cover->list = {TileID(16, 64, 64), TileID(16, 65, 64), TileID(16, 70, 64)};
  layer.onTileCoverUpdated(view);
  // The base tile of the centre (0, 0 at level 10 for a centre at the origin) and level 12.
  const std::vector<TileID> expected = {TileID(10, 512, 512), TileID(12, 4, 4)};
  EXPECT_EQ(layer.getPrefetchList(), expected);
}

TEST(LayerManagerOrder, StackOrderKey) {
  ServiceLayerTileData low(TileID(14, 1, 1)), high(TileID(15, 1, 1));
  // A stack gets its level through the raw tile pointer, so both tiles are declared first and
  // outlive the stacks.
  auto make = [](ServiceLayerTileData& tile, int32_t pass, int32_t layerIndex, int32_t priority, int32_t kind) {
    auto s = std::make_unique<ServiceLayerStackData>(&tile);
    s->setPassKind(pass);
    s->layerIndex = layerIndex;
    s->priority = priority;
    s->setRenderKind(kind);
    return s;
  };
  auto a = make(low, 3, 0, 0, ROAD), b = make(low, 3, 0, 0, POLYGON), c = make(high, 3, 0, 0, POLYGON),
       d = make(low, 3, 1, 0, POLYGON), e = make(low, 3, 0, 1, POLYGON), f = make(low, 10, 0, 0, POLYGON);
  f->orderOverridden = 1;
  f->overrideOrder = 2;
  std::vector<ServiceLayerStackData*> list = {c.get(), a.get(), d.get(), e.get(), b.get(), f.get()};
  std::stable_sort(list.begin(), list.end(), LayerManager::stackOrderLess);
  // Each neighbouring pair settles one rule. f leads because its override of 2 replaces pass 10
  // and beats the others' 3. Polygon b precedes road a; a precedes e, so priority outweighs kind;
  // e precedes d, so layer index outweighs priority; d precedes c, so tile level outweighs layer
  // index.
  const std::vector<ServiceLayerStackData*> expected = {f.get(), b.get(), a.get(), e.get(), d.get(), c.get()};
  EXPECT_EQ(list, expected);
}

TEST(LayerManagerLines, ClipToVisibleQuad) {
  // Corner order decides the output order. Crossings come out edge by edge from Q0-Q1 on, not
  // along the segment: the upward line from y -20 to 120 yields y 100 first, then 0. With one end
  // inside, the crossing precedes that end; a segment wholly inside keeps its own order.
  const Vector2<float> q[4] = {{0, 0}, {0, 100}, {100, 100}, {100, 0}};
  struct Case {
    Vector2<float> p0, p1;
    bool kept;
    Vector2<float> a, b;
  } cases[] = {
      {{10, 10}, {90, 50}, true, {10, 10}, {90, 50}},     // inside
      {{-50, 50}, {150, 50}, true, {0, 50}, {100, 50}},   // crosses, both ends outside
      {{50, -20}, {50, 120}, true, {50, 100}, {50, 0}},   // enters through Q3-Q0, leaves through Q1-Q2
      {{50, 50}, {150, 50}, true, {100, 50}, {50, 50}},   // one end inside
      {{-50, -50}, {-10, -20}, false, {}, {}},            // outside
  };
  for (const Case& c : cases) {
    Vector2<float> out[2];
    ASSERT_EQ(LayerManager::clipSegmentToQuad(c.p0, c.p1, q, out), c.kept) << c.p0.x << "," << c.p0.y;
    // A rejected segment has no end points to compare; the empty ones in its row are only fillers.
    if (!c.kept) continue;
    EXPECT_NEAR(out[0].x, c.a.x, 1e-3);
    EXPECT_NEAR(out[0].y, c.a.y, 1e-3);
    EXPECT_NEAR(out[1].x, c.b.x, 1e-3);
    EXPECT_NEAR(out[1].y, c.b.y, 1e-3);
  }
}

}  // namespace
}  // namespace qel::test
