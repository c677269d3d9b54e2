// Building meshes, the wall-pattern table and the building stack's batches,
// spatial index and per-frame collection.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <numeric>

#include "LayerTestConfig.h"
#include "MCL/parser/ResourceItem.h"
#include "MCL/parser/ResourcePackage.h"
#include "MapEngine/MapViewEngine/QELStackStyle.h"
#include "MapEngine/MapViewEngine/QELStyleCache.h"
#include "MapEngine/MapViewEngine/STYLE_INFO.h"
#include "MapEngine/ServiceLayer/BDAVertexData.h"
#include "MapEngine/ServiceLayer/BdaPattern.h"
#include "MapEngine/ServiceLayer/BuildingMeshBuilder.h"
#include "MapEngine/ServiceLayer/BuildingObjectData.h"
#include "MapEngine/ServiceLayer/ServiceLayerStackBuilding.h"
#include "MapEngine/ServiceLayer/ServiceLayerTileData.h"
#include "MapEngine/ServiceLayer/ServiceLayerTileDataFactory.h"
#include "MapEngine/ServiceLayer/ServiceLayerTileFeature.h"
#include "MapEngine/Tile/TileGeoFrame.h"
#include "MapEngine/Tile/VectorTileStack.h"
#include "MapEngine/Tile/VectorTileData.h"
#include "support/LogCapture.h"
#include "support/TileWriter.h"

namespace qel::test {
namespace {

using V = Vector2<float>;

// Layer 100: stack 8 buildings with a pattern icon, 9 buildings without a wall colour.
const char* kStyles = R"({"100":{
  "8":[{"geometry":{"fill":"#808080","fill-opacity":"0.5","stroke":"#102030","stroke-width":"3",
                    "model-wall-color":"#c8a064","model-wall-opacity":"1"},"icon":{"icon":"PAT:brick"}}],
  "9":[{"condition":"$hidden == 1","geometry":{"display":"off"}},
       {"geometry":{"fill":"#ffffff"},"icon":{"icon":"PAT:glass"}}]}})";

// Resource items are added in the order of names, and that order decides the pattern cells: with
// the fixture's list "brick" becomes cell 0 and "wood" cell 2. Reordering the list breaks the cell
// numbers the tests expect.
std::shared_ptr<ResourceConfiguration> patternResources(const std::vector<std::string>& names) {
  auto package = std::make_shared<ResourcePackage>("/tmp", 1, "3D_PATTERN", "pattern", "1", kPackageImage);
  for (const std::string& name : names) {
    auto record = std::make_unique<ResourceItemRecord>();
    record->code = name;
    record->fullPath = "/tmp/" + name + ".png";
    package->addResource(std::make_shared<ResourceItem>(std::move(record)));
  }
  ResourcePackageMap packages;
  packages["3D_PATTERN"] = package;
  return std::make_shared<ResourceConfiguration>(std::move(packages));
}

// A polygon feature with its tile bounds, as the tile reader makes it.
std::shared_ptr<VectorTileGeometryPolygon> footprint(std::vector<V> ring, PropertyMap properties = {}) {
  auto g = makePolygon(std::move(ring), std::move(properties));
  // Bounds are in tile units and grow point by point, so a ring built by hand gives the same box
  // as its outermost coordinates.
  for (const V& p : g->points_) g->bounds_.extend(p.x, p.y);
  return g;
}

// The ring is closed by repeating its first point, so a square has 5 points but 4 edges. The
// vertex and index counts in the tests all build on that 5.
std::vector<V> square(float x, float y, float size) {
  return {{x, y}, {x + size, y}, {x + size, y + size}, {x, y + size}, {x, y}};
}

// Holds one chain of shared objects, each made from the one before: configuration, style cache,
// pattern table, then the tile feature that hands all three to the tile data. Calling configure
// again replaces the whole chain, so stacks built earlier keep the old objects.
class BuildingTest : public ::testing::Test {
 protected:
  void SetUp() override { configure({"brick", "glass", "wood", "stone"}); }

  // An empty list passes no resource configuration at all, which is how a test gets a pattern
  // table without its package.
  void configure(const std::vector<std::string>& patterns) {
    TestLayer layer;
    layer.id = 100;
    layer.stacks = {{8, 0x2, 0, 3}, {9, 0x2, 0, 3}};
    config_ = makeConfiguration({layer}, kStyles, {100}, patterns.empty() ? nullptr : patternResources(patterns));
    ASSERT_TRUE(config_);
    styles_ = std::make_shared<QELStyleCache>(config_, "day:map", 1.0f);
    pattern_ = std::make_shared<BdaPattern>(config_, styles_);
    // The table is filled here, before a builder or stack asks it for cells. Loading happens once
    // per table, so another set of patterns needs a new BdaPattern.
    pattern_->ensureLoaded();
    feature_ = std::make_shared<ServiceLayerTileFeature>();
    feature_->layerType = 1;
    feature_->configuration = config_;
    feature_->styleCache = styles_;
    feature_->bdaPattern = pattern_;
    feature_->buildingShading = 0;
  }

  // Conditions in the style are evaluated against the given properties, so the same code can
  // resolve differently from feature to feature.
  std::shared_ptr<const STYLE_INFO> resolved(uint32_t code, const PropertyMap& properties = {}) {
    return styles_->findStackStyle(100, code)->getStyle(properties);
  }

  // Builds a stack from the features on a tile data of its own.
  std::unique_ptr<ServiceLayerStackBuilding> build(const VectorTileStack& stack, ServiceLayerTileData& tile,
                                                   uint32_t code = 8) {
    // The stack is given the address of the tile data, so each test keeps its tile in a local
    // variable for as long as it uses the stack.
    auto building = std::make_unique<ServiceLayerStackBuilding>(&tile);
    // Processing goes straight through the stack and not through the factory, so the pattern table
    // has to be handed over by hand first.
    building->bdaPattern = pattern_;
    building->processStack(&stack, nullptr, styles_->findStackStyle(100, code));
    return building;
  }

  std::shared_ptr<ServiceLayerTileData> tileData(const TileID& id) {
    return std::make_shared<ServiceLayerTileData>(id, feature_);
  }

  std::shared_ptr<ConfigurationData> config_;
  std::shared_ptr<QELStyleCache> styles_;
  std::shared_ptr<BdaPattern> pattern_;
  std::shared_ptr<ServiceLayerTileFeature> feature_;
};

TEST(BuildingMeshBuilderTest, FloorsToHeight) {
  struct Case {
    int32_t floors;
    float height;
  } cases[] = {{0, 0.0f}, {1, 5.0f}, {4, 20.0f}, {9, 45.0f}, {10, 34.0f}, {14, 47.6f}, {15, 48.0f},
               {19, 60.8f}, {20, 60.0f}, {24, 72.0f}, {25, 70.0f}, {60, 168.0f}, {-3, -15.0f}, {-5, -14.0f}};
  for (const Case& c : cases) {
    EXPECT_NEAR(BuildingMeshBuilder::metresPerFloor(c.floors) * c.floors, c.height, 1e-4) << c.floors;
  }
}

// Follows one 10-floor square through the builder and checks each output array in turn. The arrays
// are parallel, so vertex i of a wall has its colour, pattern coordinate and pattern cell at the
// same index i.
TEST_F(BuildingTest, WallsRoofAndOutlineOfOneFootprint) {
  const TileGeoFrame frame(TileID(16, 55000, 25000));
  auto geometry = footprint(square(100, 100, 1000), {{"bd_floor", int32_t(10)}});
  auto style = resolved(8);
  BuildingMeshBuilder builder;
  // start sets the frame, pattern table and shading mode that buildBuilding then works with, so it
  // has to come first.
  builder.start(frame, pattern_.get(), 0);
  builder.buildBuilding(*geometry, style.get());

  // Roof: every point at 34 m with the fill colour and opacity.
  ASSERT_EQ(builder.roofVertices.size(), 5u);
  EXPECT_FLOAT_EQ(builder.roofVertices[2].z, 34.0f);
  // Opacity is cut and not rounded: 0.5 x 255 = 127.5 becomes 127.
  EXPECT_EQ(builder.roofColours[0], (Color<unsigned char>{128, 128, 128, 127}));
  // The pointers are compared, not the contents: the roof indices are a view of the geometry's own
  // triangles, so the geometry must outlive their use.
  EXPECT_EQ(builder.roofIndices.data(), geometry->triangleIndices().data());

  // Walls: 4 faces of 4 vertices and 6 indices; ground then roof per pair.
  ASSERT_EQ(builder.wallVertices.size(), 16u);
  ASSERT_EQ(builder.wallIndices.size(), 24u);
  // Within a face, vertices 0 and 1 are the start at ground and roof, 2 and 3 the end at ground
  // and roof. Faces share no vertices, which lets neighbouring faces have different colours at a
  // common corner.
  EXPECT_EQ((std::vector<uint16_t>(builder.wallIndices.begin(), builder.wallIndices.begin() + 12)),
            (std::vector<uint16_t>{0, 2, 3, 0, 3, 1, 4, 6, 7, 4, 7, 5}));
  EXPECT_FLOAT_EQ(builder.wallVertices[0].z, 0.0f);
  EXPECT_FLOAT_EQ(builder.wallVertices[1].z, 34.0f);
  // Without directional shading faces alternate 0.913 and 0.893 of the wall colour.
  const Color<unsigned char> a{182, 146, 91, 255}, b{178, 142, 89, 255};
  // The base colour is (200, 160, 100) and products are cut to whole numbers: 200 x 0.913 = 182.6
  // gives 182, and 160 x 0.893 = 142.9 gives 142.
  EXPECT_EQ(builder.wallColours[0], a);
  EXPECT_EQ(builder.wallColours[4], b);
  EXPECT_EQ(builder.wallColours[8], a);
  EXPECT_EQ(builder.wallColours[12], b);

  // Pattern: "brick" is cell 0; a face of 1000 units is 1000 x unitSize metres long.
  const double metres = 1000 * frame.unitSize;
  // One pattern image covers 4 m, and only whole repeats are used so that no image is cut at a
  // corner. The count is divided by the number of columns because coordinates are in units of the
  // whole table.
  const float u = float(std::floor(metres / 4.0)) / pattern_->getColumns();
  // 34 m holds 8.5 images, cut to 8, and 8 over 2 rows gives 4.
  const float v = float(std::floor(34.0 / 4.0)) / pattern_->getRows();
  EXPECT_EQ(builder.wallPatternCoords[0], V(0, v));  // ground at the face start takes the roof end
  EXPECT_EQ(builder.wallPatternCoords[1], V(0, 0));
  EXPECT_EQ(builder.wallPatternCoords[2], V(u, v));
  EXPECT_EQ(builder.wallPatternCoords[3], V(u, 0));
  EXPECT_EQ(builder.wallPatternCells[5], V(0, 0));

  // Outline: 5 roof points with 4 edges, then 5 ground points with 5 vertical edges.
  EXPECT_EQ(builder.outlineVertices.size(), 10u);
  // Roof edges come first, 4 edges of 2 indices, so the first 8 indices are a complete flat
  // outline. The other 10 are the verticals.
  EXPECT_EQ(builder.roofOutlineIndexCount, 8u);
  EXPECT_EQ(builder.outlineIndices.size(), 18u);
  // The first vertical joins roof point 0 to ground point 0, which is stored at 5, after the five
  // roof points.
  EXPECT_EQ(builder.outlineIndices[8], 0u);
  EXPECT_EQ(builder.outlineIndices[9], 5u);
  EXPECT_FLOAT_EQ(builder.outlineWidth, 3.0f);
  // The style sets no stroke opacity, so the outline is fully opaque.
  EXPECT_EQ(builder.outlineColours[0], (Color<unsigned char>{0x10, 0x20, 0x30, 255}));

  builder.reset();
  EXPECT_TRUE(builder.wallVertices.empty());
  EXPECT_TRUE(builder.roofIndices.empty());
}

TEST_F(BuildingTest, DirectionalShadingAndDefaults) {
  const TileGeoFrame frame(TileID(16, 55000, 25000));
  // Faces along (1, 1) (direction P[i] - P[i+1] = (-1, -1)/sqrt 2: brightest)
  // and back: darkest; then a zero-length face.
  auto geometry = footprint({{0, 0}, {100, 100}, {0, 0}, {0, 0}});
  BuildingMeshBuilder builder;
  // The last argument switches to shading by direction. A face's factor runs from 1 for the
  // brightest direction down to 0.8933 for the opposite one, in place of the two alternating
  // values.
  builder.start(frame, pattern_.get(), 1);
  // A null style is accepted, and the builder falls back to its default colours.
  builder.buildBuilding(*geometry, nullptr);
  // No style: walls (242 x 0.9 = 217), roof and outline opaque black.
  ASSERT_EQ(builder.wallColours.size(), 12u);
  EXPECT_EQ(builder.wallColours[0], (Color<unsigned char>{217, 217, 217, 255}));
  // Cut twice on the way: 242 x 0.9 = 217.8 gives 217, then 217 x 0.8933 = 193.8 gives 193.
  EXPECT_EQ(builder.wallColours[4], (Color<unsigned char>{193, 193, 193, 255}));  // 0.8933 x 217
  // A face without length has no direction to shade by and turns black, yet it still gets its 4
  // vertices. That keeps the wall count at 4 (n - 1) for any ring of n points, as the 12 colours
  // here show.
  EXPECT_EQ(builder.wallColours[8], (Color<unsigned char>{0, 0, 0, 255}));        // zero length
  EXPECT_EQ(builder.roofColours[0], (Color<unsigned char>{0, 0, 0, 255}));
  EXPECT_FLOAT_EQ(builder.roofVertices[0].z, 0.0f);  // no "bd_floor": flat
}

TEST_F(BuildingTest, PatternTableGridNamesAndCoords) {
  // 4 items: 5 cells in 4 columns and 2 rows; the spare cell is the last one.
  EXPECT_EQ(pattern_->getCount(), 5);
  // Five cells are rounded up to the power of two 8, which splits into 4 columns and 2 rows.
  EXPECT_EQ(pattern_->getColumns(), 4);
  EXPECT_EQ(pattern_->getRows(), 2);
  EXPECT_EQ(pattern_->cellAt(1), V(0.25f, 0.0f));
  // Cells run along the rows: cell 4 is column 0 of row 1, so its corner is (0, 1/2).
  EXPECT_EQ(pattern_->cellAt(4), V(0.0f, 0.5f));
  STYLE_INFO style;
  style.iconName = "wood";
  EXPECT_EQ(pattern_->GetBdaPatternIndex(&style), 2);
  style.iconName = "marble";
  // A name that is not in the table falls back to the spare last cell, whereas a missing style,
  // below, gives cell 0.
  EXPECT_EQ(pattern_->GetBdaPatternIndex(&style), 4);
  EXPECT_EQ(pattern_->GetBdaPatternIndex(nullptr), 0);

  struct Coords {
    int32_t floors;
    double distance, height;
    V ground, roof;
  } cases[] = {{10, 3.9, 34, {0, 0}, {0, 8.0f / 2}},
               {10, 8.0, 34, {2.0f / 4, 0}, {2.0f / 4, 8.0f / 2}},
               {2, 8.0, 6.8, {2.0f / 4, 0}, {2.0f / 4, 0}},  // low buildings do not repeat upwards
               {1, 0.0, 5, {0, 0}, {0, 0}}};
  // Distances are cut to whole 4 m images before dividing by the grid: 3.9 m gives 0 and 8 m gives
  // 2 / 4 columns. The 2-floor case stays at 0 upwards although 6.8 m would hold one image.
  for (const Coords& c : cases) {
    // Here v is 0 at the ground and grows towards the roof. The builder stores the two values the
    // other way round on its wall vertices.
    auto [ground, roof] = pattern_->patternCoords(c.floors, c.distance, c.height);
    EXPECT_EQ(ground, c.ground) << c.floors << " " << c.distance;
    EXPECT_EQ(roof, c.roof) << c.floors << " " << c.distance;
  }

  // Loaded once: a later change of package is not seen.
  pattern_->ensureLoaded();
  EXPECT_EQ(pattern_->getCount(), 5);

  // Grid sizes for other item counts.
  const int32_t grid[][3] = {{2, 2, 1},
                             {3, 2, 2},
                             {4, 2, 2},
                             {9, 4, 4},
                             {16, 4, 4},
                             {17, 8, 4},
                             {64, 8, 8},
                             {65, 16, 8},
                             {(1 << 22) + 1, 4096, 2048},
                             {1 << 24, 4096, 4096},
                             {(1 << 24) + 1, 8192, 4096},
                             {(1 << 30) + 1, 65536, 32768},
                             {INT32_MAX, 65536, 32768}};
  // The count is rounded up to a power of two, and that is split evenly or with twice as many
  // columns as rows: 17 becomes 32 = 8 x 4, and 65 becomes 128 = 16 x 8.
  for (const auto& g : grid) {
    int32_t columns = 0, rows = 0;
    patternGridSize(g[0], columns, rows);
    EXPECT_EQ(columns, g[1]) << g[0];
    EXPECT_EQ(rows, g[2]) << g[0];
    // The largest grid, 65536 x 32768, has 2^31 cells, one more than an int32_t can hold, so the
    // product is taken in 64 bits.
    EXPECT_GE(static_cast<int64_t>(columns) * rows, g[0]) << "every pattern has a cell: " << g[0];
  }
}

TEST_F(BuildingTest, MissingPatternPackageGivesOneCell) {
  configure({});
  // Only the spare cell is left, so every name, "brick" included, resolves to cell 0.
  EXPECT_EQ(pattern_->getCount(), 1);
  EXPECT_EQ(pattern_->cellAt(0), V(0, 0));
  STYLE_INFO style;
  style.iconName = "brick";
  EXPECT_EQ(pattern_->GetBdaPatternIndex(&style), 0);
}

// Shows how features turn into objects that share batches: each object keeps its own index list,
// already shifted to where its vertices start in the batch.
TEST_F(BuildingTest, StackBatchesObjectsAndIndexRanges) {
  auto tile = tileData(TileID(16, 55000, 25000));
  VectorTileStack stack(8, 3);
  stack.addFeature(footprint(square(100, 100, 200), {{"bd_floor", int32_t(5)}, {"id", uint32_t(77)}}));
  stack.addFeature(footprint(square(1000, 1000, 200), {{"ol_type", uint32_t(1)}}));  // drawn flat elsewhere
  stack.addFeature(footprint(square(0, 5000, 200), {{"pid", std::string("B-1")}}));   // touches the edge
  stack.addFeature(footprint(square(3000, 3000, 200), {{"pid", std::string("B-2")}}));
  auto building = build(stack, *tile);
  ASSERT_EQ(building->objects.size(), 3u);
  EXPECT_EQ(building->vertexData.size(), 1u);
  EXPECT_EQ(building->outlineBatches.size(), 1u);
  EXPECT_EQ(building->spatialIndex, nullptr);  // below 40 features
  EXPECT_EQ(building->drawOrder(), 0);         // pass is set by the factory
  // With the override flag set, drawOrder returns the stack's own 3 and no longer the pass value.
  building->orderOverridden = 1;
  EXPECT_EQ(building->drawOrder(), 3);

  auto* first = static_cast<BuildingObjectData*>(building->objects[0].get());
  EXPECT_EQ(first->kind, 3u);
  EXPECT_EQ(first->objectId(), 77u);
  EXPECT_TRUE(first->name.empty());
  const TileGeoFrame& frame = tile->geoFrame;
  // Object bounds and centre are in world units: the tile origin plus tile units times unitSize.
  // The square spans 100 to 300, so its centre lies at 200.
  EXPECT_DOUBLE_EQ(first->bounds.minX, frame.originX + 100 * frame.unitSize);
  EXPECT_DOUBLE_EQ(first->bounds.maxY, frame.originY + 300 * frame.unitSize);
  EXPECT_DOUBLE_EQ(first->centre.x, frame.originX + 200 * frame.unitSize);
  // Roof triangles (3 of a 5-point ring) then 4 faces of walls.
  EXPECT_EQ(first->roofIndexCount, 9);
  // Roof and wall indices share one list with the roof first, so a flat drawing needs only the
  // first roofIndexCount entries.
  EXPECT_EQ(first->indexCount, 9 + 24);
  EXPECT_EQ(first->roofOutlineIndexCount, 8);
  EXPECT_EQ(first->outlineIndexCount, 18);
  EXPECT_EQ(static_cast<BuildingObjectData*>(building->objects[1].get())->name, "B-1");
  EXPECT_TRUE(static_cast<BuildingObjectData*>(building->objects[2].get())->name.empty());  // inside: no name

  // Second building's ranges are offset by the first one's 5 + 16 vertices.
  auto* second = static_cast<BuildingObjectData*>(building->objects[1].get());
  EXPECT_EQ(second->indices[0], 21u);
  // Walls start after the building's own 5 roof vertices, so their first index is 21 + 5 = 26.
  EXPECT_EQ(second->indices[second->roofIndexCount], 21u + 5u);
  // Outline vertices live in a separate batch with its own offset: the first building left 5 roof
  // and 5 ground points there.
  EXPECT_EQ(second->outlineIndices[0], 10u);

  BDAVertexData* batch = building->wallBatch(0);
  ASSERT_NE(batch, nullptr);
  EXPECT_EQ(batch->vertexCount, 3 * 21);
  ASSERT_EQ(batch->patternTexCoords.size(), size_t(3 * 21));
  // The z value tells roof from wall for each vertex, since both lie in the same batch.
  EXPECT_FLOAT_EQ(batch->patternTexCoords[0].z, 0.0f);  // roof
  EXPECT_FLOAT_EQ(batch->patternTexCoords[5].z, 1.0f);  // wall
  EXPECT_FLOAT_EQ(building->outlineBatches[0]->outlineWidth, 3.0f);
}

TEST_F(BuildingTest, StackSkipsLandmarksAndHiddenFeatures) {
  feature_->showLandmarks = 1;
  auto tile = tileData(TileID(16, 55000, 25000));
  VectorTileStack stack(9, 3);
  stack.addFeature(footprint(square(100, 100, 200), {{"pos_id", uint32_t(5)}}));
  stack.addFeature(footprint(square(100, 100, 200), {{"hidden", int32_t(1)}}));
  stack.addFeature(footprint(square(100, 100, 200)));
  auto building = build(stack, *tile, 9);
  EXPECT_EQ(building->objects.size(), 1u);
  // The tile data shares this feature object, so the changed flag takes effect on the next build
  // without a new tile. The hidden feature stays out both times because its style turns display
  // off.
  feature_->showLandmarks = 0;
  EXPECT_EQ(build(stack, *tile, 9)->objects.size(), 2u);
}

// A building of n points needs n + 4 (n - 1) = 5n - 4 vertices, so 3000 points give 14,996. A
// building is never divided between batches: if it does not fit in the current one, a new batch is
// started.
TEST_F(BuildingTest, BatchesSplitBeforeTheVertexLimitAndOversizeBuildingsAreDropped) {
  auto tile = tileData(TileID(16, 55000, 25000));
  // A ring of n points makes n roof and 4 (n - 1) wall vertices.
  auto ring = [](size_t n, float cx, float cy) {
    // Makes n - 1 points around the circle; repeating the first one afterwards brings the ring to
    // n.
    std::vector<V> points;
    for (size_t i = 0; i + 1 < n; ++i) {
      const double a = 2 * M_PI * double(i) / double(n - 1);
      points.emplace_back(cx + 100 * float(std::cos(a)), cy + 100 * float(std::sin(a)));
    }
    points.push_back(points.front());
    return points;
  };
  VectorTileStack stack(8, 3);
  stack.addFeature(footprint(ring(3000, 4000, 4000)));   // 14,996 vertices
  stack.addFeature(footprint(ring(3000, 6000, 4000)));   // 29,992: still one batch
  stack.addFeature(footprint(ring(600, 8000, 4000)));    // would reach 32,767: a new batch
  stack.addFeature(footprint(ring(7000, 10000, 4000)));  // 34,996 alone: a batch of its own
  stack.addFeature(footprint(ring(14000, 12000, 4000))); // 69,996: dropped
  stack.addFeature(footprint(ring(10, 14000, 4000)));   // joins no full batch
  // The capture has to exist before the build, because the message is logged while the stack is
  // processed.
  LogCapture log;
  auto building = build(stack, *tile);
  EXPECT_TRUE(log.contains("building too large")) << log.count();
  ASSERT_EQ(building->objects.size(), 5u);
  ASSERT_EQ(building->vertexData.size(), 4u);
  EXPECT_EQ(building->wallBatch(0)->vertexCount, 2 * 14996);
  EXPECT_EQ(building->wallBatch(1)->vertexCount, 2996);
  // 34,996 is over the splitting limit but still within reach of 16-bit indices, so the building
  // is kept. The 69,996 of the next one are not.
  EXPECT_EQ(building->wallBatch(2)->vertexCount, 34996);
  // The smallest building, 5 x 10 - 4 = 46 vertices, cannot join the batch before it, which is
  // already past the limit.
  EXPECT_EQ(building->wallBatch(3)->vertexCount, 46);
  const int32_t batches[] = {0, 0, 1, 2, 3};
  for (size_t i = 0; i < 5; ++i) {
    auto* object = static_cast<BuildingObjectData*>(building->objects[i].get());
    EXPECT_EQ(object->batchIndex(), batches[i]) << i;
    // Every index stays inside its batch.
    const int32_t count = building->wallBatch(object->batchIndex())->vertexCount;
    for (uint16_t k = 0; k < object->indexCount; ++k) ASSERT_LT(object->indices[k], count) << i;
  }
  // Outline batches split the same way on their own counts (2 n per building).
  size_t outlineVertices = 0;
  for (auto& b : building->outlineBatches) {
    // The bound allows for a batch that exceeds the limit because of one large building; the
    // largest outline kept here has 2 x 7000 = 14,000 vertices.
    EXPECT_LT(b->vertexCount, 32767 + 14000);
    outlineVertices += size_t(b->vertexCount);
  }
  // The dropped 14,000-point building is missing from this sum: it leaves no outline behind
  // either.
  EXPECT_EQ(outlineVertices, size_t(2 * (3000 + 3000 + 600 + 7000 + 10)));
}

TEST_F(BuildingTest, SpatialIndexFromFortyFeaturesAndCollectionMatchesTheQuad) {
  const TileID id(16, 55000, 25000);
  // Runs the same check just below and at the threshold, so collecting through the index must give
  // the same result as going through all objects.
  for (size_t count : {39u, 40u}) {
    auto tile = tileData(id);
    VectorTileStack stack(8, 3);
    // A grid of buildings; the first one is hidden so the index holds one fewer.
    for (size_t i = 0; i < count; ++i) {
      PropertyMap properties;
      if (i == 0) properties["hidden"] = int32_t(1);
      stack.addFeature(footprint(square(float(200 + (i % 8) * 2000), float(200 + (i / 8) * 2000), 500),
                                   std::move(properties)));
    }
    auto building = build(stack, *tile, 9);
    // The threshold looks at the features in the stack, hidden ones included: with 40 features the
    // index exists although only 39 objects are made.
    EXPECT_EQ(building->spatialIndex != nullptr, count == 40u) << count;
    // The hidden feature makes no object, so objects[0] is the second feature, at (2200, 200).
    EXPECT_EQ(building->objects.size(), count - 1);

    // A view quad over the tile's lower-left quarter, rotated by 45 degrees.
    const TileGeoFrame& f = tile->geoFrame;
    auto wx = [&](double t) { return f.originX + t * f.unitSize; };
    auto wy = [&](double t) { return f.originY + t * f.unitSize; };
    const double quad[8] = {wx(4000), wy(0), wx(8000), wy(4000), wx(4000), wy(8000), wx(0), wy(4000)};
    // The order is min x, max x, max y, min y. Converting to int cuts the fraction off, so the
    // upper sides get 1 added to keep the rectangle from becoming smaller than the quad.
    const int32_t bounds[4] = {int32_t(wx(0)), int32_t(wx(8000)) + 1, int32_t(wy(8000)) + 1, int32_t(wy(0))};
    std::unordered_set<std::string> names;
    building->prepareRender3D(nullptr, quad, bounds, names);
    size_t drawn = 0;
    // Works out the expected index count with the plain overlap test on every object, independent
    // of any index.
    for (size_t i = 0; i < building->objects.size(); ++i) {
      auto* object = static_cast<BuildingObjectData*>(building->objects[i].get());
      if (ServiceLayerStackBuilding::boxOverlapsQuad(object->bounds, quad, bounds)) drawn += object->indexCount;
    }
    EXPECT_EQ(building->wallBatch(0)->triangleIndices.size(), drawn) << count;
    // The diamond misses the grid's corner building at (200, 200) but meets (2200, 2200).
    EXPECT_FALSE(ServiceLayerStackBuilding::boxOverlapsQuad(building->objects[0]->bounds, quad, bounds));
    EXPECT_GT(drawn, 0u);
  }
}

TEST_F(BuildingTest, QuadOverlapCases) {
  // A point is inside when |x - 10| + |y - 10| is at most 10. The corner (2, 2) gives 16 and is
  // outside; (5, 5) gives exactly 10, and touching counts as overlap.
  const double quad[8] = {0, 10, 10, 20, 20, 10, 10, 0};  // a diamond around (10, 10)
  const int32_t bounds[4] = {0, 20, 20, 0};
  auto box = [](double minX, double minY, double maxX, double maxY) {
    ObjectBounds b;
    b.minX = minX;
    b.minY = minY;
    b.maxX = maxX;
    b.maxY = maxY;
    return b;
  };
  struct Case {
    ObjectBounds b;
    bool overlap;
  } cases[] = {{box(9, 9, 11, 11), true},      // inside
               {box(0, 0, 2, 2), false},       // in the rectangle's corner, outside the diamond
               {box(-5, 8, 25, 12), true},     // crossing edges, no corner inside
               {box(-5, -5, 30, 30), true},    // holds the whole view
               {box(30, 30, 40, 40), false},   // outside the rectangle
               {box(4, 4, 5, 5), true}};       // corner on an edge
  for (const Case& c : cases) {
    EXPECT_EQ(ServiceLayerStackBuilding::boxOverlapsQuad(c.b, quad, bounds), c.overlap)
        << c.b.minX << "," << c.b.minY << " " << c.b.maxX << "," << c.b.maxY;
  }
}

TEST_F(BuildingTest, BuildingInTwoTilesIsDrawnOnceByPid) {
  // The same building cut at the edge between two neighbouring tiles.
  auto left = tileData(TileID(16, 55000, 25000));
  auto right = tileData(TileID(16, 55001, 25000));
  VectorTileStack leftStack(8, 3), rightStack(8, 3);
  // The ring reaches 16383, the last tile unit, and its counterpart starts at 0. Both touch an
  // edge, so both keep their pid as a name.
  leftStack.addFeature(footprint({{16000, 100}, {16383, 100}, {16383, 600}, {16000, 600}, {16000, 100}},
                                   {{"pid", std::string("P7")}}));
  leftStack.addFeature(footprint(square(8000, 100, 300), {{"pid", std::string("P7")}}));  // inside: no name
  rightStack.addFeature(footprint({{0, 100}, {400, 100}, {400, 600}, {0, 600}, {0, 100}},
                                    {{"pid", std::string("P7")}}));
  auto a = build(leftStack, *left);
  auto b = build(rightStack, *right);
  const TileGeoFrame& f = left->geoFrame;
  // The view spans both tiles, twice 16384 units wide, so position cannot be the reason for
  // leaving a building out.
  const double x0 = f.originX, x1 = f.originX + 2 * 16384 * f.unitSize, y0 = f.originY, y1 = f.originY + 16384 * f.unitSize;
  const double quad[8] = {x0, y1, x1, y1, x1, y0, x0, y0};
  const int32_t bounds[4] = {int32_t(x0) - 1, int32_t(x1) + 1, int32_t(y1) + 1, int32_t(y0) - 1};
  // The set is shared by both stacks: the first to collect P7 enters it, and the second finds it
  // taken and skips its part.
  std::unordered_set<std::string> names;
  for (bool flatPass : {false, true}) {
    // Names count for one pass only. Without clearing, P7 would still be taken in the second pass
    // and the left tile would lose its edge building too.
    names.clear();
    if (flatPass) {
      a->prepareRender2D(nullptr, quad, bounds, names);
      b->prepareRender2D(nullptr, quad, bounds, names);
    } else {
      a->prepareRender3D(nullptr, quad, bounds, names);
      b->prepareRender3D(nullptr, quad, bounds, names);
    }
    auto* a0 = static_cast<BuildingObjectData*>(a->objects[0].get());
    auto* a1 = static_cast<BuildingObjectData*>(a->objects[1].get());
    const size_t expected = flatPass ? size_t(a0->roofIndexCount + a1->roofIndexCount) : size_t(a0->indexCount + a1->indexCount);
    // Both buildings of the left tile are drawn, as the inner one has no name to be matched. The
    // exact size also shows that each collection starts from an empty list and does not add to the
    // previous pass.
    EXPECT_EQ(a->wallBatch(0)->triangleIndices.size(), expected);
    EXPECT_TRUE(b->wallBatch(0)->triangleIndices.empty()) << "the second tile's part is not drawn";
    EXPECT_EQ(names.size(), 1u);
    // Without a render state the outline settings count as off.
    EXPECT_TRUE(a->outlineBatches[0]->outlineIndices.empty());
  }
}

TEST_F(BuildingTest, FactoryBuildsBuildingStackAndFlatPolygonsForOlType) {
  using W = TileWriter;
  auto footprint = [](int x) { return W::Part{{x, 100}, {x + 300, 100}, {x + 300, 400}, {x, 400}, {x, 100}}; };
  auto parse = [&](const std::vector<std::string>& olTypes) {
    std::vector<W::Feature> features;
    for (size_t i = 0; i < olTypes.size(); ++i)
      features.push_back(W::Feature({footprint(100 + 1000 * int(i))}, {{"ol_type", olTypes[i]}}, {0, 1, 2, 0, 2, 3}));
    // The tile is encoded to bytes and parsed again, so the features reach the factory the way
    // real tile data does.
    const auto bytes = W::encode(W::Layer{100, 2, {{8, W::kPolygon, features}}});
    return VectorTileData::parse(100, TileID(16, 1, 1), bytes.data(), bytes.size());
  };
  struct Case {
    std::vector<std::string> olTypes;
    size_t buildings, polygons;
  } cases[] = {{{"0", "0"}, 1, 0}, {{"0", "1"}, 1, 1}, {{"1", "0"}, 1, 0}, {{"1", "1"}, 0, 0}};
  // The order of features matters: a plain building followed by an "ol_type" 1 gives both stacks,
  // the reverse order only the building stack, and two of type 1 give neither.
  for (const Case& c : cases) {
    auto tile = parse(c.olTypes);
    ASSERT_TRUE(tile);
    auto built = ServiceLayerTileDataFactory::createTileData(feature_, tile);
    ASSERT_TRUE(built);
    size_t buildings = 0, polygons = 0;
    for (auto& s : built->stacks) {
      if (s->getRenderKind() == BUILDING) {
        ++buildings;
        // The factory sets the pass order 7 on building stacks, while the polygon stack made from
        // the same source keeps order 3.
        EXPECT_EQ(s->drawOrder(), 7);
      }
      if (s->getRenderKind() == POLYGON) {
        ++polygons;
        EXPECT_EQ(s->stencilValue, 99);
        EXPECT_EQ(s->drawOrder(), 3);
      }
    }
    EXPECT_EQ(buildings, c.buildings) << c.olTypes[0] << c.olTypes[1];
    EXPECT_EQ(polygons, c.polygons) << c.olTypes[0] << c.olTypes[1];
  }
  // No pattern table (not a vector map layer): no building stack.
  feature_->bdaPattern.reset();
  // The factory still returns tile data in this case, just without stacks, so the result can be
  // used without a null check.
  EXPECT_TRUE(ServiceLayerTileDataFactory::createTileData(feature_, parse({"0"}))->stacks.empty());
}

}  // namespace
}  // namespace qel::test
