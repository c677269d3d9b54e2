// The render-data counters of one frame of a known scene: polygon objects,
// screen-space lines and the building run each add what they drew.
#include <gtest/gtest.h>

#include "MapEngine/MapViewEngine/MapEngineContextImpl.h"
#include "MapEngine/ServiceLayer/LineVertexData.h"
#include "MapEngine/ServiceLayer/TiledViewFixture.h"
#include "MapEngine/ServiceLayer/VertexData.h"
#include "base/Profiler.h"
#include "base/RenderDataWatcher.h"

namespace qel::test {
namespace {

// Stack 1 an area, 2 a thin line, 3 a building, 4 a footprint drawn as a flat polygon.
const char* kStyles = R"({"100":{
  "1":[{"geometry":{"fill":"#3366cc"}}],
  "2":[{"geometry":{"stroke":"#ff00ff","stroke-width":"3"}}],
  "3":[{"geometry":{"fill":"#40c040","model-wall-color":"#ff0000","model-wall-opacity":"1"}}],
  "4":[{"geometry":{"fill":"#c0c040"}}]}})";

// One tile with a stack for each case the counters must tell apart: two areas, a line, a building
// and a footprint.
TileWriter::Layer sceneTile() {
  using W = TileWriter;
  // The ring repeats its first point to close, giving five points; the quad indices use only the
  // first four, as two triangles.
  auto box = [](int x0, int y0, int x1, int y1) { return W::Part{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}}; };
  const std::vector<uint16_t> quad = {0, 1, 2, 0, 2, 3};
  return W::Layer{100, 2,
                  {{1, W::kPolygon, {W::Feature({box(2000, 2000, 7000, 7000)}, {}, quad),
                                     W::Feature({box(9000, 2000, 14000, 7000)}, {}, quad)}},
                   {2, W::kPolyline, {W::Feature({{{1000, 8000}, {8000, 8500}, {15000, 8000}}})}},
                   {3, W::kPolygon, {W::Feature({box(5000, 10000, 11000, 12000)}, {{"bd_floor", "10"}}, quad)}},
                   {4, W::kPolygon, {W::Feature({box(12000, 12000, 14000, 14000)}, {}, quad)}}}};
}

class RenderCountersTest : public TiledViewFixture {};

TEST_F(RenderCountersTest, OneFrameCountsWhatEachRunDrew) {
  serve({{100, sceneTile()}});
  TestLayer layer;
  layer.id = 100;
  // Flag 0x2 marks building stacks, and the fourth number is the building value. Value 3 stays a
  // building, while value 1 can be turned into a flat polygon.
  layer.stacks = {{1, 0}, {2, 0}, {3, 0x2, 0, 3}, {4, 0x2, 0, 1}};
  layer.tileUrl = tileUrl(100);
  auto config = makeConfiguration({layer}, kStyles, {100});
  ASSERT_TRUE(config);
  open(
      config,
      [](ViewRenderState& state) {
        // Footprints of building value 1 become flat polygons, which building type 2 leaves out.
        state.buildingSettings.setFilterMode(1);
        state.buildingSettings.setShowType(2);
        state.properties["profile.renderData"] = "1";
      },
      [this] { return hasStacks(BUILDING) && hasStacks(LINE) && hasStacks(POLYGON); });
  frame();

  // What the frame's stacks hold, by the rules of each pass.
  uint32_t polygonStacks = 0, polygonVertices = 0, polygonIndices = 0, polygonDraws = 0, lineVertices = 0, lineIndices = 0,
           lineDraws = 0, buildingStacks = 0, footprintStacks = 0;
  // The expected totals are added up from the batches the stacks really hold, so they follow the
  // geometry build instead of fixed numbers.
  for (ServiceLayerStackData* s : engine_->getLayerManager()->getRenderStacks()) {
    if (s->getRenderKind() == POLYGON) {
      ++polygonStacks;
      // The stack is counted before this test on purpose: a footprint that is left out adds to the
      // stacks but not to vertices, indices or draws.
      if (s->styleFlags == 2) {
        ++footprintStacks;
        continue;
      }
      for (auto& data : s->vertexData) {
        if (!data || data->vertexCount == 0) continue;
        polygonVertices += uint32_t(data->vertexCount);
        // The division is done per batch, as rounding differs from dividing the total: batches of
        // 5 and 4 vertices give 1 + 1 = 2, not 9 / 3 = 3.
        polygonIndices += uint32_t(data->vertexCount) / 3;
        ++polygonDraws;
      }
    } else if (s->getRenderKind() == LINE) {
      for (auto& data : s->vertexData) {
        auto* line = dynamic_cast<LineVertexData*>(data.get());
        // A batch without a positive width adds nothing, and the negated comparison also drops a
        // width that is not a number.
        if (!line || !(line->lineWidth > 0.0f)) continue;
        lineVertices += uint32_t(line->vertexCount);
        lineIndices += uint32_t(line->vertexCount) / 3;
        ++lineDraws;
      }
    } else if (s->getRenderKind() == BUILDING) {
      ++buildingStacks;
    }
  }
  // These checks keep the comparisons below from passing with zero on both sides when the scene
  // lacks one of its parts.
  ASSERT_EQ(footprintStacks, 1u) << "the scene should hold one footprint drawn as a polygon";
  ASSERT_GT(polygonDraws, 0u);
  ASSERT_GT(lineVertices, 0u);
  ASSERT_GT(buildingStacks, 0u);

  auto* counts = dynamic_cast<RenderDataWatcher*>(
      engine_->getEngineContext()->getProfiler()->getWatcher(Profiler::kRenderData));
  // The cast gives null when the watcher is absent or of another type, so this must come before
  // the counters are read.
  ASSERT_NE(counts, nullptr);
  RenderDataWatcher::Counters polygon, line, building;
  ASSERT_TRUE(counts->getCounters(POLYGON, &polygon));
  ASSERT_TRUE(counts->getCounters(LINE, &line));
  ASSERT_TRUE(counts->getCounters(BUILDING, &building));
  // Every stack of the polygon run counts, also the footprint left out.
  EXPECT_EQ(polygon.stacks, polygonStacks);
  EXPECT_EQ(polygon.vertices, polygonVertices);
  EXPECT_EQ(polygon.indices, polygonIndices);
  EXPECT_EQ(polygon.draws, polygonDraws);
  EXPECT_EQ(line.vertices, lineVertices);
  EXPECT_EQ(line.indices, lineIndices);
  EXPECT_EQ(line.draws, lineDraws);
  // For buildings only the number of stacks is compared.
  EXPECT_EQ(building.stacks, buildingStacks);
}

}  // namespace
}  // namespace qel::test
