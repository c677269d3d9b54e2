/*
 * Turns tiles and hand-made features into styled stacks and checks the vertex batches that come
 * out, without drawing anything. A fixture shares one configuration, the style cache made from it
 * and the tile feature that carries both. Tests either send encoded tile bytes through the parser
 * and the factory, or give one stack and its style straight to the build step for that kind. The
 * checks centre on which kind of stack is chosen, when a batch is cut because of style or 16-bit
 * index limits, and what becomes of hidden, tiny or oversized features. Raster tiles are covered
 * at the end.
 */
#include <gtest/gtest.h>
#include <algorithm>

#include <set>

#include "LayerTestConfig.h"
#include "MCL/parser/ConfigurationData.h"
#include "MapEngine/MapViewEngine/QELStackStyle.h"
#include "MapEngine/MapViewEngine/QELStyleCache.h"
#include "MapEngine/ServiceLayer/LineVertexData.h"
#include "MapEngine/ServiceLayer/RasterTileData.h"
#include "MapEngine/ServiceLayer/ServiceLayerGeometryBuilder.h"
#include "MapEngine/ServiceLayer/ServiceLayerImageTileReq.h"
#include "MapEngine/ServiceLayer/ServiceLayerStackData.h"
#include "MapEngine/ServiceLayer/ServiceLayerStackPoint.h"
#include "MapEngine/ServiceLayer/ServiceLayerStackRoad.h"
#include "MapEngine/ServiceLayer/ServiceLayerTileData.h"
#include "MapEngine/ServiceLayer/ServiceLayerTileDataFactory.h"
#include "MapEngine/ServiceLayer/ServiceLayerTileFeature.h"
#include "MapEngine/ServiceLayer/VertexData.h"
#include "MapEngine/Tile/TileSourceObserver.h"
#include "MapEngine/Tile/TileStreamingManager.h"
#include "MapEngine/Tile/VectorTileData.h"
#include "MapEngine/Util/LineTessellator.h"
#include "support/LogCapture.h"
#include "support/TileWriter.h"

namespace qel::test {
namespace {

using V = Vector2<float>;

// Stacks of layer 100: 1 polygon (stencil 2), 2 road, 3 plain line, 4 dash,
// 5 without style, 6 point icon, 7 polygon by width, 8 buildings, 10 polygon by kind.
const char* kStyles = R"({"100":{
  "1":[{"geometry":{"fill":"#102030","stroke":"#405060","stroke-width":"1"}}],
  "2":[{"priority":1,"condition":"$hidden == 1","geometry":{"display":"off"}},
       {"priority":9,"geometry":{"buffer":"8","stroke-width":"2","fill":"#ffffff","stroke":"#000000"}}],
  "3":[{"priority":1,"condition":"$kind == 1","geometry":{"stroke-width":"1","stroke":"#ff0000"}},
       {"priority":9,"geometry":{"stroke-width":"2","stroke":"#00ff00"}}],
  "4":[{"priority":1,"condition":"$kind == 1","geometry":{"geo-dasharray":"0,0","geo-bufferWidth":"2"}},
       {"priority":9,"geometry":{"geo-dasharray":"10,5","geo-bufferWidth":"2","stroke":"#0000ff"}}],
  "6":[{"geometry":{"icon":"PKG:icon"}}],
  "7":[{"priority":1,"condition":"$w == 1","geometry":{"stroke-width":"1"}},
       {"priority":2,"condition":"$w == 2","geometry":{"stroke-width":"2"}},
       {"priority":9,"geometry":{"stroke-width":"0"}}],
  "8":[{"geometry":{"fill":"#888888"}}],
  "10":[{"priority":1,"condition":"$kind == 1","geometry":{"fill":"#ff0000","stroke":"#00ff00","stroke-width":"1"}},
       {"priority":9,"geometry":{"fill":"#0000ff","stroke":"#00ff00","stroke-width":"1"}}]}})";

// The order in SetUp matters: the style cache is built from the configuration, and the tile
// feature then receives both.
class StackBuildTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestLayer layer;
    layer.id = 100;
    // Each record holds the stack code, its flags, the stencil value and the building value. Code
    // 5 has a record but no style, and code 9 is missing altogether; the factory test needs both
    // gaps.
    layer.stacks = {{1, 0, 2}, {2, 0x200 | 0x20}, {3, 0}, {4, 0x301}, {5, 0}, {6, 0x4}, {7, 0}, {8, 0x2, 0, 1}, {10, 0}};
    config_ = makeConfiguration({layer}, kStyles, {100});
    ASSERT_TRUE(config_);
    styles_ = std::make_shared<QELStyleCache>(config_, "day:map", 1.0f);
    feature_ = std::make_shared<ServiceLayerTileFeature>();
    feature_->layerType = 1;
    feature_->layerIndex = 3;
    feature_->configuration = config_;
    feature_->styleCache = styles_;
    feature_->buildingFilterMode = 2;
  }
  // The lookup result is dereferenced unchecked, so ask only for codes that have an entry in
  // kStyles.
  QELStackStyle& style(uint32_t code) { return *styles_->findStackStyle(100, code); }
  static std::shared_ptr<VectorTileStack> stack(uint32_t code, uint8_t type) {
    return std::make_shared<VectorTileStack>(code, type);
  }

  std::shared_ptr<ConfigurationData> config_;
  std::shared_ptr<QELStyleCache> styles_;
  std::shared_ptr<ServiceLayerTileFeature> feature_;
  // Its geoFrame gives the unit size that the dash and point tests use to convert to and from tile
  // units.
  ServiceLayerTileData tile_{TileID(16, 55000, 25000)};
};

// Geometry 1 is points, 2 lines and 3 polygons. Flattening needs flag 0x2 and building value 1 or
// 2, so value 3 stays a building and an unflagged polygon stays a polygon. For lines the flags
// come before the style: 0x200 gives a road even when the style is dashed, and adding 0x100 to
// 0x201 turns a road name into geometric dashes.
TEST(ServiceLayerTileDataFactory, KindTable) {
  struct Case {
    uint8_t geometry;
    uint32_t flags;
    int32_t building;
    uint32_t layerType;
    bool flatten;
    bool dashed;
    StackKind kind;
  } cases[] = {
      {3, 0x2, 1, 1, true, false, StackKind::FlatBuildingPolygon},
      {3, 0x2, 2, 1, true, false, StackKind::FlatBuildingPolygon},
      {3, 0x2, 3, 1, true, false, StackKind::Building},
      {3, 0x2, 1, 1, false, false, StackKind::Building},
      {3, 0x0, 1, 1, true, false, StackKind::Polygon},
      {2, 0x10, 0, 4, false, false, StackKind::Traffic},
      {2, 0x0, 0, 2, false, false, StackKind::Skip},
      {2, 0x301, 0, 1, false, false, StackKind::GeoDash},
      {2, 0x201, 0, 1, false, false, StackKind::RoadName},
      {2, 0x200, 0, 1, false, true, StackKind::Road},
      {2, 0x0, 0, 1, false, true, StackKind::DashedRoad},
      {2, 0x0, 0, 1, false, false, StackKind::Line},
      {1, 0x4, 0, 5, false, false, StackKind::Model},
      {1, 0x8, 0, 1, false, false, StackKind::PointIcon},
      {1, 0x0, 0, 1, false, false, StackKind::POI},
      {4, 0x0, 0, 1, false, false, StackKind::Skip},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ServiceLayerTileDataFactory::chooseKind(c.geometry, c.flags, c.building, c.layerType, c.flatten, c.dashed),
              c.kind)
        << int(c.geometry) << " flags " << c.flags;
  }
}

TEST_F(StackBuildTest, FactoryBuildsOneStackPerKnownTileStack) {
  using W = TileWriter;
  const TileID id(16, 55000, 25000);
  const W::Feature square({{{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}}});
  const W::Feature line({{{0, 0}, {1000, 0}}});
  W::Layer layer{100, 2, {{1, W::kPolygon, {square}}, {2, W::kPolyline, {line}}, {3, W::kPolyline, {line}},
                          {5, W::kPolyline, {line}}, {9, W::kPolyline, {line}}, {6, W::kPoint, {W::Feature({{{10, 10}}})}}}};
  const auto bytes = W::encode(layer);
  auto tile = VectorTileData::parse(100, id, bytes.data(), bytes.size());
  ASSERT_TRUE(tile);
  auto built = ServiceLayerTileDataFactory::createTileData(feature_, tile);
  ASSERT_TRUE(built);
  // This must stop the test on a mismatch, since the loop below indexes four stacks.
  ASSERT_EQ(built->stacks.size(), 4u);  // 5 has no stack style, 9 no stack record
  struct Expect {
    int32_t kind, pass, stencil, code;
  } expected[] = {{POLYGON, 3, 2, 1}, {ROAD, 3, 0, 2}, {LINE, 3, 0, 3}, {POINT, 4, 0, 6}};
  for (size_t i = 0; i < 4; ++i) {
    const ServiceLayerStackData& s = *built->stacks[i];
    EXPECT_EQ(s.getRenderKind(), expected[i].kind) << i;
    EXPECT_EQ(s.drawOrder(), expected[i].pass) << i;
    EXPECT_EQ(s.stencilValue, expected[i].stencil) << i;
    EXPECT_EQ(s.getStackCode(), expected[i].code) << i;
    EXPECT_EQ(s.layerIndex, 3) << i;
    EXPECT_EQ(s.nameRef(), "stack");
    // A newly built stack is not visible until something else makes it so.
    EXPECT_FALSE(s.isVisible());
    // Point stacks are exempt because their objects are kept in a list of points, not in vertex
    // batches.
    EXPECT_FALSE(s.vertexData.empty() && s.getRenderKind() != POINT) << i;
  }
  // Roads-only keeps only the stack flagged 0x20.
  feature_->roadsOnly = 1;
  // The same parsed tile is built a second time, so only the changed feature setting can account
  // for the smaller result.
  built = ServiceLayerTileDataFactory::createTileData(feature_, tile);
  ASSERT_EQ(built->stacks.size(), 1u);
  EXPECT_EQ(built->stacks[0]->getRenderKind(), ROAD);
  // A layer missing from the configuration gives no tile data.
  W::Layer otherLayer{555, 2, {{1, W::kPolyline, {line}}}};
  const auto otherBytes = W::encode(otherLayer);
  auto other = VectorTileData::parse(555, id, otherBytes.data(), otherBytes.size());
  // The bytes parse well, so the empty result below comes from the factory's layer lookup and not
  // from the parser.
  ASSERT_TRUE(other);
  EXPECT_FALSE(ServiceLayerTileDataFactory::createTileData(feature_, other));
}

TEST_F(StackBuildTest, BuildingFlattenThreshold) {
  using W = TileWriter;
  // The limit is exclusive: 320 features keep their building form and 321 are flattened.
  for (size_t count : {320u, 321u}) {
    std::vector<W::Feature> features(count, W::Feature({{{0, 0}, {10, 0}, {10, 10}, {0, 0}}}));
    W::Layer layer{100, 2, {{8, W::kPolygon, features}}};
    const auto bytes = W::encode(layer);
    auto tile = VectorTileData::parse(100, TileID(16, 1, 1), bytes.data(), bytes.size());
    ASSERT_TRUE(tile);
    EXPECT_EQ(ServiceLayerTileDataFactory::shouldFlatten(*feature_, *tile), count == 321u) << count;
    auto built = ServiceLayerTileDataFactory::createTileData(feature_, tile);
    ASSERT_TRUE(built);
    if (count == 321u) {
      ASSERT_EQ(built->stacks.size(), 1u);
      // A flattened stack gets 99 as its stencil value, although the record for stack 8 says 0.
      EXPECT_EQ(built->stacks[0]->stencilValue, 99);
      EXPECT_EQ(built->stacks[0]->getRenderKind(), POLYGON);
    }
  }
}

// A batch keeps one colour while its features share it, and a colour per
// vertex once they differ; the outline colours are decided on their own.
TEST_F(StackBuildTest, PolygonBatchColours) {
  // A closed triangle, so each feature brings four vertices, the last one repeating the first.
  const std::vector<V> square{{0, 0}, {10, 0}, {10, 10}, {0, 0}};
  struct Case {
    std::vector<int> kinds;
    std::vector<uint8_t> reds;  // expected fill red per vertex; empty: one colour for the batch
  } cases[] = {
      {{0, 0}, {}},
      {{0, 1, 0}, {0, 0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    auto s = stack(10, 3);
    // Kind 1 selects the red fill; any other kind falls through to the blue one. With kinds 0, 1,
    // 0 the second feature ends the shared colour, so the four blue vertices already in the batch
    // need entries too, which gives twelve in all.
    for (int kind : c.kinds) s->addFeature(makePolygon(square, {{"kind", int32_t(kind)}}));
    ServiceLayerStackData out(&tile_);
    processPolygonStack(out, *feature_, *s, style(10));
    // Colours alone never cut a batch here, as the outline width is 1 for every feature.
    ASSERT_EQ(out.vertexData.size(), 1u);
    const VertexData& d = *out.vertexData[0];
    EXPECT_EQ(d.vertexCount, int32_t(4 * c.kinds.size()));
    // The outline is green under both rules and so stays a single colour even when the fill does
    // not.
    ASSERT_TRUE(d.hasUniformSecondColor);
    EXPECT_TRUE(d.secondColors.empty());
    EXPECT_EQ(d.uniformSecondColor, (Color<unsigned char>{0, 255, 0, 255}));
    if (c.reds.empty()) {
      ASSERT_TRUE(d.hasUniformColor);
      EXPECT_TRUE(d.colors.empty());
      EXPECT_EQ(d.uniformColor, (Color<unsigned char>{0, 0, 255, 255}));
      continue;
    }
    EXPECT_FALSE(d.hasUniformColor);
    ASSERT_EQ(d.colors.size(), c.reds.size());
    for (size_t i = 0; i < c.reds.size(); ++i) EXPECT_EQ(d.colors[i].r, c.reds[i]) << i;
  }
}

TEST_F(StackBuildTest, PolygonBatchesCutOnWidthChangeAndLimits) {
  // Widths 1, 1, 2, 1, 0: four runs; the width-0 run has no outline arrays.
  auto s = stack(7, 3);
  // The runs are 1 1, 2, 1 and 0. The later feature of width 1 does not go back to the first
  // batch, because only neighbours share one; this keeps the features in order.
  for (int w : {1, 1, 2, 1, 0}) s->addFeature(makePolygon({{0, 0}, {10, 0}, {10, 10}, {0, 0}}, {{"w", int32_t(w)}}));
  ServiceLayerStackData out(&tile_);
  processPolygonStack(out, *feature_, *s, style(7));
  ASSERT_EQ(out.vertexData.size(), 4u);
  EXPECT_EQ(out.vertexData[0]->vertexCount, 8);
  EXPECT_EQ(out.vertexData[0]->secondIndices.size(), 12u);  // 3 segments x 2 features x 2
  // Each ring is filled as a fan from its first vertex, and the second feature's indices are
  // shifted by the four vertices before it.
  EXPECT_EQ(out.vertexData[0]->indices, (std::vector<uint16_t>{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}));
  EXPECT_TRUE(out.vertexData[3]->secondIndices.empty());
  EXPECT_TRUE(out.vertexData[3]->secondColors.empty());

  // Fans of 10,000 points: the fill-index limit cuts after two features.
  std::vector<V> ring;
  // A fan over 10,000 points has 9,998 triangles, or 29,994 indices. Two features need 59,988 and
  // fit in 65,535; a third would need 89,982. Its 30,000 vertices would still be allowed, so the
  // index count decides, and five features split into 2, 2 and 1.
  for (int i = 0; i < 10000; ++i) ring.push_back({float(i % 100), float(i / 100)});
  auto big = stack(7, 3);
  for (int i = 0; i < 5; ++i) big->addFeature(makePolygon(ring, {{"w", int32_t(1)}}));
  ServiceLayerStackData batches(&tile_);
  processPolygonStack(batches, *feature_, *big, style(7));
  ASSERT_EQ(batches.vertexData.size(), 3u);
  for (const auto& v : batches.vertexData) {
    EXPECT_LE(v->vertexCount, 32767);
    EXPECT_LE(v->indices.size(), 65535u);
    EXPECT_LE(v->secondIndices.size(), 65535u);
    // Indices start again from zero in each batch, so none may reach past that batch's own
    // vertices.
    for (uint16_t i : v->indices) ASSERT_LT(i, v->vertexCount);
  }
}

// Features are gathered by style and not by position, so the first and third share a group
// although another style lies between them.
TEST_F(StackBuildTest, LineGroupsPerStyleIdAndSplitBeforeIndexWrap) {
  auto s = stack(3, 2);
  s->addFeature(makeLine({{0, 0}, {10, 0}, {20, 0}}, {{"kind", int32_t(1)}}));
  s->addFeature(makeLine({{0, 0}, {5, 5}}));
  s->addFeature(makeLine({{7, 7}}, {{"kind", int32_t(1)}}));  // one point: no segment
  ServiceLayerStackData out(&tile_);
  processLineStack(out, *s, style(3));
  ASSERT_EQ(out.vertexData.size(), 2u);
  auto* first = static_cast<LineVertexData*>(out.vertexData[0].get());
  auto* second = static_cast<LineVertexData*>(out.vertexData[1].get());
  // Groups come out in ascending order of style id, and the checks below rely on it.
  EXPECT_LT(first->getStyle()->id, second->getStyle()->id);
  // Three points of the first line and the lone point of the third: the point is stored as a
  // vertex, but no index refers to it.
  EXPECT_EQ(first->vertexCount, 4);
  EXPECT_EQ(first->indices, (std::vector<uint16_t>{0, 1, 1, 2}));
  EXPECT_EQ(second->indices, (std::vector<uint16_t>{0, 1}));

  // Two lines make 60,000 vertices, which 16-bit indices can address; a third would make 90,000
  // and wrap past 65,535, so it opens a second batch.
  std::vector<V> many(30000);
  for (size_t i = 0; i < many.size(); ++i) many[i] = {float(i % 16000), float(i / 16000)};
  auto big = stack(3, 2);
  for (int i = 0; i < 3; ++i) big->addFeature(makeLine(many));
  ServiceLayerStackData split(&tile_);
  {
    LogCapture cap;
    processLineStack(split, *big, style(3));
  }
  ASSERT_EQ(split.vertexData.size(), 2u);
  for (const auto& v : split.vertexData) {
    for (uint16_t i : v->indices) ASSERT_LT(i, v->vertexCount);
  }
  // The split neither drops nor repeats a vertex.
  EXPECT_EQ(split.vertexData[0]->vertexCount + split.vertexData[1]->vertexCount, 90000);
}

TEST_F(StackBuildTest, GeometricDashesInTileUnits) {
  const double u = tile_.geoFrame.unitSize;
  // The style's lengths are divided by the size of one tile unit, so the dash keeps its real
  // length whatever the tile level.
  const float dash = float(10 / u), gap = float(5 / u);
  auto s = stack(4, 2);
  // Ending inside the gap leaves exactly one dash, and so exactly four vertices to check.
  const float length = dash + gap / 2;  // one dash, then part of a gap
  s->addFeature(makeLine({{0, 0}, {length, 0}}));
  s->addFeature(makeLine({{0, 0}, {500, 0}}, {{"kind", int32_t(1)}}));  // all-zero pattern
  ServiceLayerStackData out(&tile_);
  processGeoDashStack(out, *s, style(4));
  ASSERT_EQ(out.vertexData.size(), 2u);  // the all-zero group exists but is empty
  // The order of the two groups is not assumed; the one holding vertices is taken as the dash.
  const VertexData* d = out.vertexData[0]->vertexCount ? out.vertexData[0].get() : out.vertexData[1].get();
  const VertexData* zero = out.vertexData[0]->vertexCount ? out.vertexData[1].get() : out.vertexData[0].get();
  EXPECT_EQ(zero->vertexCount, 0);
  ASSERT_EQ(d->vertexCount, 4);
  // Half the buffer width of 2, in tile units: the dash reaches this far to each side of the line.
  const float h = float(2 / u * 0.5);
  EXPECT_NEAR(d->positions2D[0].x, 0, 1e-3);
  EXPECT_NEAR(d->positions2D[0].y, -h, 1e-3);
  EXPECT_NEAR(d->positions2D[1].y, h, 1e-3);
  EXPECT_NEAR(d->positions2D[2].x, dash, 1e-2);
  // Vertices come in pairs, one on each side, at the start (0, 1) and the end (2, 3); two
  // triangles join them into a rectangle.
  EXPECT_EQ(d->indices, (std::vector<uint16_t>{0, 2, 1, 1, 2, 3}));
  // One style per group: one colour for the whole batch.
  ASSERT_TRUE(d->hasUniformColor);
  EXPECT_TRUE(d->colors.empty());
  EXPECT_EQ(d->uniformColor.b, 255);
}

TEST_F(StackBuildTest, RoadBatchesAndLimits) {
  ServiceLayerStackRoad none(&tile_);
  {
    LogCapture cap(true);
    // A missing stack must end in a log entry that names the method, not in a crash.
    none.processStack(nullptr, nullptr, nullptr);
    EXPECT_TRUE(cap.contains("processStack"));
  }
  // Same style twice shares a batch; a hidden feature is skipped.
  auto s = stack(2, 2);
  s->addFeature(makeLine({{0, 0}, {100, 0}}));
  s->addFeature(makeLine({{0, 50}, {100, 50}}, {{"hidden", int32_t(1)}}));
  s->addFeature(makeLine({{0, 100}, {100, 100}}));
  auto single = makeLine({{5, 5}});
  s->addFeature(single);  // first == last: ignored
  ServiceLayerStackRoad road(&tile_);
  road.processStack(s.get(), nullptr, &style(2));
  ASSERT_EQ(road.vertexData.size(), 1u);
  std::vector<V> pos, ext;
  // The strip length is taken from the tessellator itself, so the test does not hard-code how many
  // vertices caps and joins need.
  ASSERT_TRUE(LineTessellator(std::vector<V>{{0, 0}, {100, 0}}, 2, 2, 1, pos, ext, nullptr));
  const int32_t part = int32_t(pos.size()) + 1;
  // Two visible lines of equal length, each a strip plus its repeated end, and one more vertex
  // where the second is joined on. The hidden line and the single point add nothing.
  EXPECT_EQ(road.vertexData[0]->vertexCount, part * 2 + 1);
  EXPECT_EQ(road.blend, 0);

  // A polyline whose strip reaches the vertex limit is logged and left out.
  std::vector<V> zigzag;
  // The x value starts again at 16,000 and each new row moves down by 100, which keeps 20,000
  // points within a small area.
  for (int i = 0; i < 20000; ++i) zigzag.push_back({float(i * 2 % 16000), float((i % 2) * 40 + (i * 2 / 16000) * 100)});
  auto huge = stack(2, 2);
  huge->addFeature(makeLine(zigzag));
  ServiceLayerStackRoad tooBig(&tile_);
  LogCapture cap(true);
  tooBig.processStack(huge.get(), nullptr, &style(2));
  EXPECT_TRUE(cap.contains("outVertices.size() >= MAX_VERTEX_NUM_PER_DRAW"));
  // An oversized polyline is dropped whole and not cut in pieces, and since it was the only
  // feature no batch remains.
  EXPECT_TRUE(tooBig.vertexData.empty());
  EXPECT_TRUE(cap.containsTag("TILE", "No data : ServiceLayerStackRoad"));
}

TEST_F(StackBuildTest, RoadBatchBoundary) {
  // Strips of a polyline with n points have a(n) vertices; find two parts whose
  // sum with the join reaches the limit exactly, and one short of it.
  auto strip = [](int n) {
    std::vector<V> p;
    for (int i = 0; i < n; ++i) p.push_back({float(i * 3 % 16000), float((i % 2) * 20 + (i * 3 / 16000) * 60)});
    return p;
  };
  // Uses the same tessellator arguments as the road test above and adds one for the repeated end,
  // so it predicts the size the road stack will see.
  auto count = [](const std::vector<V>& p) {
    std::vector<V> pos, ext;
    LineTessellator(p, 2, 2, 1, pos, ext, nullptr);
    return int(pos.size()) + 1;
  };
  // Collinear points add one side pair each, so the second part can hit any even total.
  auto straight = [](int n) {
    std::vector<V> p;
    for (int i = 0; i < n; ++i) p.push_back({float(i % 16000), float((i / 16000) * 50)});
    return p;
  };
  const auto a = strip(3000);
  const int ca = count(a);
  // Vertices per point of the zigzag, to start the search near the limit.
  const int perPoint = (count(straight(2002)) - count(straight(2))) / 2000;
  int hits = 0;
  // Strips have an even vertex count plus the repeated end, so a batch is always
  // odd and the sum is even: 32766 joins the batch, 32768 opens a new one.
  for (int target : {32766, 32768}) {
    int found = -1;
    // The search starts about 50 points below the estimate and works upwards, but never with fewer
    // than the two points a line needs.
    for (int n = std::max(2, (target - ca) / std::max(perPoint, 1) - 50); n < 30000 && found < 0; ++n) {
      const int c = count(straight(n)) + ca + 2;
      if (c == target) found = n;
      // Longer lines only add vertices, so once the sum is past the target no larger n can match.
      if (c > target) break;
    }
    if (found < 0) {
      // A target that cannot be reached is reported as a failure, but the loop goes on so that the
      // other side of the limit is still tested.
      ADD_FAILURE() << "no part reaches " << target << " (a " << ca << ", per point " << perPoint << ")";
      continue;
    }
    ++hits;
    auto s = stack(2, 2);
    s->addFeature(makeLine(a));
    s->addFeature(makeLine(straight(found)));
    ServiceLayerStackRoad road(&tile_);
    road.processStack(s.get(), nullptr, &style(2));
    // One step of two vertices separates the outcomes: at 32,766 both parts share a batch, at
    // 32,768 the second part gets its own.
    EXPECT_EQ(road.vertexData.size(), target > 32766 ? 2u : 1u) << target;
  }
  EXPECT_GT(hits, 0);
}

TEST_F(StackBuildTest, PointStackObjectsAndIconQuad) {
  auto s = stack(6, 1);
  s->addFeature(makePoint({0, 0}, {{"angle", 45.0}, {"id", uint32_t(7)}}));
  s->addFeature(makePoint({16383, 16383}, {{"minLevel", uint32_t(3)}}));
  ServiceLayerStackPoint point(&tile_);
  point.processStack(s.get(), nullptr, &style(6));
  ASSERT_EQ(point.pointCount, 2u);
  EXPECT_EQ(point.points[0].angle, 45.0f);
  EXPECT_EQ(point.points[0].objectId(), 7u);
  // A point without a maximum level gets 255, while the minimum is taken from its attribute.
  EXPECT_EQ(point.points[1].maxLevel, 255);
  EXPECT_EQ(point.points[1].minLevel, 3);
  // The stored position is in world units: the tile's origin plus 16,383 times the unit size.
  EXPECT_NEAR(point.points[1].position[0], tile_.geoFrame.originX + tile_.geoFrame.unitSize * 16383, 1e-6);
  point.setIconGeometry(4, 8, 32, 24);
  EXPECT_EQ(point.quad[0], -8.0f);
  // The first corner lies a quarter of the 32 by 24 icon size to the negative side: -32 / 4 = -8
  // and -24 / 4 = -6. The last texture coordinate is the icon's far edge, 8 + 24 = 32.
  EXPECT_EQ(point.quad[1], -6.0f);
  EXPECT_EQ(point.texCoords[7], 32);
}

}  // namespace
}  // namespace qel::test

namespace qel::test {
namespace {

TEST(ImageTiles, RequestWithoutStreamingFailsAndBadBytesGiveNoRaster) {
  // The failing request below depends on this: with no streaming manager there is nothing to hand
  // it to, so start must fail at once instead of leaving it pending.
  ASSERT_EQ(TileStreamingManager::getInstance(), nullptr);
  auto request = std::make_shared<ServiceLayerImageTileReq>(7, TileID(12, 1, 1), 0, nullptr, std::weak_ptr<TileSourceObserver>());
  request->start();
  EXPECT_TRUE(request->isFailed());
  const uint8_t junk[] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_FALSE(RasterTileData::create(7, TileID(12, 1, 1), junk, sizeof(junk)));
  EXPECT_FALSE(RasterTileData::create(7, TileID(12, 1, 1), nullptr, 0));
  RasterTileData raster(7, TileID(12, 1, 1), nullptr);
  // A raster tile has no vector stacks, so asking for one is treated as a programming error and
  // throws.
  EXPECT_THROW(raster.stackAt(0), std::logic_error);
  // The factory accepts a null feature for image tiles, and a raster without an image still yields
  // its one overlay stack.
  auto data = ServiceLayerTileDataFactory::createImageTileData(nullptr, std::make_shared<RasterTileData>(raster));
  ASSERT_TRUE(data);
  ASSERT_EQ(data->stacks.size(), 1u);
  EXPECT_EQ(data->stacks[0]->getRenderKind(), TERRAIN_OVERLAY);
  // Pass 2 comes before the 3 of polygons, roads and lines, so the image lies beneath them.
  EXPECT_EQ(data->stacks[0]->drawOrder(), 2);
}

}  // namespace
}  // namespace qel::test
