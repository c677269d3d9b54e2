// Line objects: the pattern image a style renders, the geometry of a line and
// its clipping into visible batches, and the dashed-road stack's batches.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include "LayerTestConfig.h"
#include "MCL/parser/ConfigurationData.h"
#include "MapEngine/MapViewEngine/QELStackStyle.h"
#include "MapEngine/MapViewEngine/QELStyleCache.h"
#include "MapEngine/ServiceLayer/DashLineVertexData.h"
#include "MapEngine/ServiceLayer/LineObjectData.h"
#include "MapEngine/ServiceLayer/ServiceLayerStackDashRoad.h"
#include "MapEngine/ServiceLayer/ServiceLayerTileData.h"
#include "MapEngine/ServiceLayer/ServiceLayerTileDataFactory.h"
#include "MapEngine/ServiceLayer/ServiceLayerTileFeature.h"
#include "MapEngine/Tile/VectorTileData.h"
#include "base/Surface.h"
#include "support/LogCapture.h"
#include "support/TileWriter.h"

namespace qel::test {
namespace {

using V = Vector2<float>;
const Color<unsigned char> kCore{255, 0, 0, 255}, kOutline{0, 255, 0, 255}, kDash{0, 0, 255, 255};

std::shared_ptr<LineStyle> styleWith(float width, float outline, std::vector<uint8_t> dashes) {
  auto s = std::make_shared<LineStyle>();
  s->id = 12;
  s->width = width;
  s->outlineWidth = outline;
  s->color = kCore;
  s->outlineColor = kOutline;
  s->dashColor = kDash;
  s->dashPattern = std::move(dashes);
  return s;
}

Color<unsigned char> pixelAt(const Surface& s, int x, int y) {
  const uint8_t* p = s.pixels + y * s.pitch + 4 * x;
  return {p[0], p[1], p[2], p[3]};
}

TEST(LinePattern, RowsRunLastFirstAndColumnsSpanTheStroke) {
  // Dashes {4, 2} at scale 2: 8 on-rows then 4 off-rows, listed in reverse.
  auto dashed = makeLinePatternImage(*styleWith(2.0f, 1.0f, {4, 2}), 2.0f);
  ASSERT_TRUE(dashed);
  EXPECT_EQ(dashed->format, GL_RGBA);
  EXPECT_EQ(dashed->width, 8);  // 2 + 4 + 2 columns
  ASSERT_EQ(dashed->height, 12);
  EXPECT_EQ(dashed->pitch, 32);
  for (int row = 0; row < 12; ++row) {
    const Color<unsigned char> centre = row < 4 ? kCore : kDash;
    for (int c = 0; c < 8; ++c) {
      const bool outline = c < 2 || c >= 6;
      EXPECT_EQ(pixelAt(*dashed, c, row), outline ? kOutline : centre) << "row " << row << " column " << c;
    }
  }

  struct Case {
    float width, outline, scale;
    std::vector<uint8_t> dashes;
    int columns, rows;
  } cases[] = {
      {0.0f, 1.0f, 3.0f, {}, 6, 1},        // no core: every column is outline
      {3.0f, 0.0f, 1.0f, {0, 0}, 3, 1},    // runs summing to 0 give one off row
      {0.2f, 0.0f, 1.0f, {1}, 1, 1},       // a thin core still gets one column
      {0.0f, 0.0f, 1.0f, {4}, 0, 0},       // nothing across: no image
  };
  for (const Case& c : cases) {
    auto image = makeLinePatternImage(*styleWith(c.width, c.outline, c.dashes), c.scale);
    if (c.columns == 0) {
      EXPECT_FALSE(image);
      continue;
    }
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, c.columns);
    EXPECT_EQ(image->height, c.rows);
    if (c.outline > 0 && c.width == 0) {
      for (int x = 0; x < image->width; ++x) EXPECT_EQ(pixelAt(*image, x, 0), kOutline);
    } else {
      EXPECT_EQ(pixelAt(*image, 0, 0), c.dashes.size() == 1 && c.dashes[0] > 0 ? kDash : kCore);
    }
  }
}

TEST(LineObject, GeometryNeedsTwoDistinctPoints) {
  LineObjectData solid(styleWith(2, 1, {}));
  ASSERT_TRUE(solid.buildGeometry(std::vector<V>{{0, 0}, {10, 0}}));
  ASSERT_EQ(solid.batches.size(), 1u);
  const LineDrawBatch& b = solid.batches[0];
  ASSERT_GE(b.positions.size(), 5u);
  EXPECT_EQ(b.positions.back(), b.positions[b.positions.size() - 2]) << "the strip ends on a repeated vertex";
  EXPECT_EQ(b.startDistance, 0.0);

  LineObjectData same(styleWith(2, 1, {4, 2}));
  EXPECT_FALSE(same.buildGeometry(std::vector<V>{{3, 3}, {3, 3}}));
  EXPECT_FALSE(same.built);
  EXPECT_TRUE(same.batches.empty());

  // A patterned line keeps its vertices for clipping; one start per point.
  LineObjectData dashed(styleWith(2, 1, {4, 2}));
  ASSERT_TRUE(dashed.buildGeometry(std::vector<V>{{0, 0}, {10, 0}, {10, 10}}));
  EXPECT_TRUE(dashed.batches.empty());
  EXPECT_EQ(dashed.pointStarts.size(), 3u);
  EXPECT_EQ(dashed.texCoordsF.size(), dashed.positions.size());
  EXPECT_EQ(dashed.texCoords[size_t(dashed.pointStarts[2])].y, 20.0);
}

ObjectBounds box(double minX, double maxX, double minY, double maxY) {
  ObjectBounds b;
  b.minX = minX;
  b.maxX = maxX;
  b.minY = minY;
  b.maxY = maxY;
  return b;
}

// A dashed line at world origin (1000, 2000) through local points.
struct ClipFixture {
  explicit ClipFixture(std::vector<V> points) : line(styleWith(2, 0, {4, 2})) {
    line.origin = {1000.0, 2000.0};
    ObjectBounds b;
    for (const V& p : points) {
      b.minX = std::min(b.minX, 1000.0 + p.x);
      b.maxX = std::max(b.maxX, 1000.0 + p.x);
      b.minY = std::min(b.minY, 2000.0 + p.y);
      b.maxY = std::max(b.maxY, 2000.0 + p.y);
    }
    line.setBounds(b);
    built = line.buildGeometry(points);
  }
  void clip(const ObjectBounds& localView) {
    line.lastViewRect = box(localView.minX + 1000, localView.maxX + 1000, localView.minY + 2000,
                            localView.maxY + 2000);
    line.rebuildVisibleBatches();
  }
  LineObjectData line;
  bool built = false;
};

TEST(LineObject, VisibleBatchesKeepThePhaseOfEachRun) {
  {
    ClipFixture f({{0, 0}, {50, 0}, {100, 0}});
    ASSERT_TRUE(f.built);
    f.clip(box(-10, 110, -10, 10));
    ASSERT_EQ(f.line.batches.size(), 1u) << "wholly inside";
    EXPECT_EQ(f.line.batches[0].startDistance, 0.0);
    EXPECT_EQ(f.line.batches[0].positions.size(), f.line.positions.size());
  }
  {
    // Inside, out above the view, back in: two runs; the second restarts its
    // texture distance at the entry point.
    ClipFixture f({{0, 0}, {40, 0}, {40, 100}, {80, 100}, {80, 0}, {120, 0}});
    ASSERT_TRUE(f.built);
    f.clip(box(-10, 130, -10, 50));
    ASSERT_EQ(f.line.batches.size(), 2u);
    const LineDrawBatch& first = f.line.batches[0];
    const LineDrawBatch& second = f.line.batches[1];
    EXPECT_EQ(first.positions.front(), V(0, 0));
    // The first run ends with its exit pair on the upper edge at distance 40 + 50.
    EXPECT_EQ(first.positions.back(), V(40, 50));
    EXPECT_FLOAT_EQ(first.texCoords.back().y + float(first.startDistance), 90.0f);
    // The second starts at the entry on the upper edge: 40 + 100 + 40 + 50 along the line.
    EXPECT_DOUBLE_EQ(second.startDistance, 230.0);
    EXPECT_EQ(second.positions.front(), V(80, 50));
    EXPECT_EQ(second.texCoords.front().y, 0.0f);
    EXPECT_EQ(second.texCoords[1], V(1, 0));
    EXPECT_EQ(second.positions.back(), V(120, 0));
  }
  {
    // Both ends outside, crossing the view: one entry and one exit pair.
    ClipFixture f({{-100, 0}, {100, 0}});
    ASSERT_TRUE(f.built);
    f.clip(box(-10, 10, -10, 10));
    ASSERT_EQ(f.line.batches.size(), 1u);
    const LineDrawBatch& run = f.line.batches[0];
    ASSERT_EQ(run.positions.size(), 4u);
    EXPECT_EQ(run.positions[0], V(-10, 0));
    EXPECT_EQ(run.positions[3], V(10, 0));
    EXPECT_DOUBLE_EQ(run.startDistance, 90.0);
    EXPECT_FLOAT_EQ(run.texCoords[3].y, 20.0f);
    EXPECT_EQ(run.extrusions[0], V(0, 1));
    EXPECT_EQ(run.extrusions[1], V(0, -1));
  }
  {
    // A segment whose box meets the view but which passes beside its corner
    // opens no run: no entry or exit pair is made up for it.
    ClipFixture f({{-20, 5}, {5, -20}});
    ASSERT_TRUE(f.built);
    f.clip(box(0, 10, 0, 10));
    ASSERT_EQ(f.line.batches.size(), 1u);
    EXPECT_EQ(f.line.batches[0].positions.size(), f.line.positions.size());
    EXPECT_EQ(f.line.batches[0].startDistance, 0.0);
  }
}

// Stack 1 of layer 100: dashed by kind; kind 3 carries a packaged pattern and
// no dashes, kind 4 neither, kind 5 has no width.
const char* kDashStyles = R"({"100":{"1":[
  {"priority":1,"condition":"$kind == 2","geometry":{"buffer":"4","stroke-dasharray":"6,2","fill":"#ff0000","stroke":"#0000ff"}},
  {"priority":2,"condition":"$kind == 3","geometry":{"buffer":"4","stroke-pattern-icon":"PKG:rail","fill":"#ff0000"}},
  {"priority":3,"condition":"$kind == 4","geometry":{"buffer":"4","fill":"#ff0000"}},
  {"priority":4,"condition":"$kind == 5","geometry":{"buffer":"0","stroke-dasharray":"6,2"}},
  {"priority":9,"geometry":{"buffer":"3","stroke-width":"1","stroke-dasharray":"4,2","fill":"#00ff00","stroke":"#000000"}}]}})";

class DashRoadStackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestLayer layer;
    layer.id = 100;
    layer.stacks = {{1, 0}};
    config_ = makeConfiguration({layer}, kDashStyles, {100});
    ASSERT_TRUE(config_);
    styles_ = std::make_shared<QELStyleCache>(config_, "day:map", 1.0f);
  }
  QELStackStyle& style() { return *styles_->findStackStyle(100, 1); }
  std::vector<std::string> keysOf(std::initializer_list<int> kinds) {
    auto s = std::make_shared<VectorTileStack>(1, 2);
    float y = 0;
    for (int kind : kinds) {
      s->addFeature(makeLine({{0, y}, {100, y}}, {{"kind", int32_t(kind)}}));
      y += 20;
    }
    ServiceLayerStackDashRoad stack(&tile_);
    stack.processStack(s.get(), nullptr, &style());
    std::vector<std::string> keys;
    for (auto& v : stack.vertexData) keys.push_back(static_cast<DashLineVertexData&>(*v).pageKey());
    return keys;
  }

  std::shared_ptr<ConfigurationData> config_;
  std::shared_ptr<QELStyleCache> styles_;
  ServiceLayerTileData tile_{TileID(16, 55000, 25000)};
};

TEST_F(DashRoadStackTest, OneBatchPerRunOfOneStyle) {
  EXPECT_TRUE(style().isDashed());
  const std::vector<std::string> shared = keysOf({1, 1});
  ASSERT_EQ(shared.size(), 1u);
  const std::vector<std::string> three = keysOf({1, 2, 1});
  ASSERT_EQ(three.size(), 3u);
  EXPECT_EQ(three[0], three[2]);
  EXPECT_NE(three[0], three[1]);
  EXPECT_EQ(three[0].rfind("__qel__pattern", 0), 0u);
  // A packaged pattern without dashes is kept under its image name; no dashes
  // and no image, or no width, give nothing.
  EXPECT_EQ(keysOf({3}), std::vector<std::string>{"rail"});
  EXPECT_TRUE(keysOf({4, 5}).empty());

  EXPECT_EQ(DashLineVertexData::patternKey(12), "__qel__pattern12");
}

TEST_F(DashRoadStackTest, JoinedPartsCarryTheirPatternDistances) {
  auto s = std::make_shared<VectorTileStack>(1, 2);
  s->addFeature(makeLine({{0, 0}, {100, 0}}));
  s->addFeature(makeLine({{0, 50}, {0, 250}}));
  ServiceLayerStackDashRoad stack(&tile_);
  stack.processStack(s.get(), nullptr, &style());
  ASSERT_EQ(stack.vertexData.size(), 1u);
  auto& data = static_cast<DashLineVertexData&>(*stack.vertexData[0]);
  ASSERT_EQ(data.patternCoords.size(), data.positions2D.size());
  ASSERT_EQ(data.texCoords.size(), data.positions2D.size());
  // Distances restart on the second feature: the largest is its length.
  float longest = 0;
  for (const V& t : data.patternCoords) longest = std::max(longest, t.y);
  EXPECT_FLOAT_EQ(longest, 200.0f);
  EXPECT_EQ(data.lineStyle()->width, 3.0f);
  EXPECT_EQ(data.lineStyle()->outlineWidth, 1.0f);
  EXPECT_EQ(data.lineStyle()->dashPattern, (std::vector<uint8_t>{4, 2}));

  ServiceLayerStackDashRoad none(&tile_);
  LogCapture cap(true);
  none.processStack(s.get(), nullptr, nullptr);
  EXPECT_TRUE(cap.contains("processStack"));
}

TEST_F(DashRoadStackTest, FactoryBuildsTheDashedKind) {
  auto feature = std::make_shared<ServiceLayerTileFeature>();
  feature->layerType = 1;
  feature->configuration = config_;
  feature->styleCache = styles_;
  using W = TileWriter;
  W::Layer layer{100, 2, {{1, W::kPolyline, {W::Feature({{{0, 0}, {1000, 0}}})}}}};
  const auto bytes = W::encode(layer);
  auto tile = VectorTileData::parse(100, TileID(16, 55000, 25000), bytes.data(), bytes.size());
  ASSERT_TRUE(tile);
  auto built = ServiceLayerTileDataFactory::createTileData(feature, tile);
  ASSERT_TRUE(built);
  ASSERT_EQ(built->stacks.size(), 1u);
  EXPECT_EQ(built->stacks[0]->getRenderKind(), DASH_ROAD);
  EXPECT_EQ(built->stacks[0]->drawOrder(), 3);
  EXPECT_NE(dynamic_cast<ServiceLayerStackDashRoad*>(built->stacks[0].get()), nullptr);
  EXPECT_EQ(built->stacks[0]->vertexData.size(), 1u);
}

}  // namespace
}  // namespace qel::test
