// Polygon and mask markers without GL: the polygon's point limit and rebuild
// rules, the mask's item bookkeeping, the circle item's geometry and
// gradient, and the polygon item's levels of detail and background builds.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "MapEngine/Marker/CircleMaskItem.h"
#include "MapEngine/Marker/MarkerMask.h"
#include "MapEngine/Marker/MarkerPolygon.h"
#include "MapEngine/Marker/MaskRenderGroup.h"
#include "MapEngine/Marker/PolygonMaskItem.h"
#include "MapEngine/ServiceLayer/PolygonObjectData.h"
#include "MarkerTestSupport.h"
#include "base/AsyncTaskQueues.h"
#include "support/LogCapture.h"

namespace qel::test {
namespace {

using Ring = std::vector<Vector2<double>>;

// The first corner is repeated at the end, so four corners make five points, counter-clockwise
// with y upward.
Ring square(double size) { return {{0, 0}, {size, 0}, {size, size}, {0, size}, {0, 0}}; }

// A closed counter-clockwise circle of n points (the first repeated at the end).
Ring circleRing(size_t n, double radius) {
  // Makes n - 1 distinct points and one closing point: n = 10 gives nine corners 40 degrees apart.
  // n must be at least 2, because with less the loop adds nothing and front() would read an empty
  // vector.
  Ring ring;
  for (size_t i = 0; i + 1 < n; ++i) {
    const double a = 2.0 * M_PI * static_cast<double>(i) / static_cast<double>(n - 1);
    ring.push_back({radius * std::cos(a), radius * std::sin(a)});
  }
  // A copy closes the ring exactly; a computed sine and cosine of the full turn could differ from
  // the first point by rounding.
  ring.push_back(ring.front());
  return ring;
}

// The constructor and the setter both apply the limit but answer differently: the constructor goes
// on with no points and logs, the setter returns false and keeps the earlier ring.
TEST(MarkerPolygonTest, RefusesRingsBeyondSixteenBitCounts) {
  MarkerEngineContext context;
  LogCapture log;
  auto options = std::make_unique<MarkerPolygonOptions>();
  options->points.assign(MarkerPolygon::kMaxPoints + 1, Vector2<double>(1.0, 2.0));
  MarkerPolygon polygon(context.manager.get(), std::move(options));
  EXPECT_TRUE(polygon.polygonOptions().points.empty());
  EXPECT_TRUE(log.containsTag("MarkerPolygon", "65536 points"));

  ASSERT_TRUE(polygon.setPoints(square(10)));
  EXPECT_FALSE(polygon.setPoints(Ring(MarkerPolygon::kMaxPoints + 1, Vector2<double>(5.0, 5.0))));
  EXPECT_EQ(polygon.polygonOptions().points, square(10)) << "a refused ring leaves the polygon as it was";
  // The limit itself is still allowed; only a longer ring is refused.
  EXPECT_TRUE(polygon.setPoints(Ring(MarkerPolygon::kMaxPoints, Vector2<double>(5.0, 5.0))));
}

TEST(MarkerPolygonTest, RenderObjectIsRebuiltOnEveryChangeAndCarriesTheStyle) {
  MarkerEngineContext context;
  context.renderState.densityScale = 2.0f;
  auto options = std::make_unique<MarkerPolygonOptions>();
  options->points = {{100, 200}, {110, 200}, {110, 210}};
  options->strokeWidth = 3.0f;
  MarkerPolygon polygon(context.manager.get(), std::move(options));
  EXPECT_EQ(polygon.getBounds().minX, 100);
  EXPECT_EQ(polygon.getBounds().maxY, 210);
  std::unique_ptr<MarkerRenderObjectData> base(polygon.createRenderObject(nullptr));
  auto* ro = static_cast<MarkerPolygonRenderObject*>(base.get());
  ro->synchronize(polygon);
  PolygonObjectData* object = ro->getPolygon();
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->objectId(), static_cast<uint32_t>(polygon.getId()));
  EXPECT_EQ(object->origin[0], 100);
  EXPECT_EQ(object->pointCount, 3);
  // Points are stored relative to the origin: the third point (110, 210) less (100, 200) is (10,
  // 10).
  EXPECT_EQ(object->localPoints[2], Vector2<float>(10, 10));
  // The width is scaled by the density, 3 times 2. The options set no stroke colour, so the alpha
  // checked next comes from the default.
  EXPECT_FLOAT_EQ(object->outlineWidth, 6.0f);
  EXPECT_FLOAT_EQ(object->outlineColour[3], 153.0f / 255.0f);

  // Nothing changed: the object stays.
  ro->synchronize(polygon);
  EXPECT_EQ(ro->getPolygon(), object);
  // The same points again still rebuild; an empty ring keeps the bounds.
  polygon.setPoints(polygon.polygonOptions().points);
  // From here on the pointer taken above may be stale, so the flag is checked instead of the
  // address; a new object could even land on the old one.
  ro->synchronize(polygon);
  EXPECT_FALSE(polygon.rebuildObject);
  polygon.setPoints({});
  EXPECT_EQ(polygon.getBounds().minX, 100);
  polygon.setStrokeWidth(0.0f);
  ro->synchronize(polygon);
  ASSERT_NE(ro->getPolygon(), nullptr);
  EXPECT_EQ(ro->getPolygon()->pointCount, 0);
  EXPECT_EQ(ro->getPolygon()->outlineWidth, 0.0f);
  // With no stroke width the outline takes the fill's alpha, not the stroke's 153 seen earlier.
  EXPECT_FLOAT_EQ(ro->getPolygon()->outlineColour[3], ro->getPolygon()->fillColour[3]);

  // A context loss destroys the object; the next synchronize makes it again.
  ro->releaseGL();
  EXPECT_EQ(ro->getPolygon(), nullptr);
  ro->synchronize(polygon);
  EXPECT_NE(ro->getPolygon(), nullptr);
  ro->releaseGL();
}

QELMaskCircleOptions disc(const std::string& name, float radius) {
  QELMaskCircleOptions o(name);
  o.radius = radius;
  return o;
}

// Runs a mask without GL: the view given to the manager is null, and the tests read the render
// objects that collecting leaves behind.
class MarkerMaskTest : public ::testing::Test {
 protected:
  std::shared_ptr<MarkerMask> makeMask(const std::vector<QELMaskOptions*>& records) {
    auto options = std::make_unique<MarkerMaskOptions>();
    // The records stay the caller's and go in as plain pointers. Locals of a test are enough,
    // because the mask builds its own items from them and empties the list.
    options->maskOptions = records;
    options->outsideColor = Color<unsigned char>{0, 0, 0, 255};
    auto mask = std::make_shared<MarkerMask>(context.manager.get(), std::move(options));
    EXPECT_TRUE(context.manager->addMarker(mask));
    return mask;
  }
  MaskRenderGroup* frame(MarkerMask& mask) {
    context.manager->collectRenderObjects(nullptr, kWholeWorld);
    return static_cast<MaskRenderGroup*>(mask.getRenderObject());
  }
  std::vector<std::string> names(MaskRenderGroup* group) {
    std::vector<std::string> out;
    for (const auto& entry : group->getRenderObjects()) out.push_back(entry.first);
    return out;
  }

  MarkerEngineContext context;
};

TEST_F(MarkerMaskTest, ItemsByNameInInsertionOrder) {
  QELMaskCircleOptions a = disc("a", 5), again = disc("a", 9), b = disc("b", 5);
  QELMaskPolygonOptions p("p");
  QELMaskOptions unknown(7, "x");
  // Five records give three items: the second "a" loses to the first, and the record of kind 7
  // makes no item.
  auto mask = makeMask({&a, &unknown, &again, &p, &b});
  EXPECT_TRUE(mask->maskOptions().maskOptions.empty()) << "the records are not kept";
  ASSERT_NE(dynamic_cast<CircleMaskItem*>(mask->findMaskItem("a")), nullptr);
  EXPECT_EQ(static_cast<CircleMaskItem*>(mask->findMaskItem("a"))->circleOptions().radius, 5.0f) << "first one stays";
  EXPECT_EQ(mask->findMaskItem("x"), nullptr);
  MaskRenderGroup* group = frame(*mask);
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(names(group), (std::vector<std::string>{"a", "p", "b"}));
  EXPECT_FLOAT_EQ(group->getOutsideColor()[3], 1.0f);

  // Changes that change nothing ask for no frame.
  const int requests = context.counter.requests;
  // None of these four calls has an effect: "b" exists already, kind 7 is unknown, the colour is
  // equal and no item is called "nope". So neither the request count nor the change flag may move.
  mask->addMask(disc("b", 1));
  mask->addMask(unknown);
  mask->setOutsideColor(Color<unsigned char>{0, 0, 0, 255});
  mask->removeMask("nope");
  EXPECT_EQ(context.counter.requests, requests);
  EXPECT_FALSE(mask->isChanged());

  mask->addMask(disc("c", 1));
  // Removal keeps the order of the others and an added item joins at the end: a, p, b becomes p,
  // b, c.
  mask->removeMask("a");
  EXPECT_GT(context.counter.requests, requests);
  group = frame(*mask);
  EXPECT_EQ(names(group), (std::vector<std::string>{"p", "b", "c"}));
}

TEST_F(MarkerMaskTest, ItemSetterAfterTheFirstFrameIsShownAtTheNext) {
  QELMaskCircleOptions a = disc("a", 0);
  auto mask = makeMask({&a});
  MaskRenderGroup* group = frame(*mask);
  auto* ro = static_cast<CircleMaskRenderObject*>(group->getRenderObjects().front().second.get());
  EXPECT_FALSE(ro->isReady()) << "radius 0";
  auto* item = static_cast<CircleMaskItem*>(mask->findMaskItem("a"));
  // The frame has cleared the flag, so the next real change can mark the item and ask for a frame
  // again.
  EXPECT_FALSE(item->dirty);
  const int requests = context.counter.requests;
  item->setRadius(0.0f);
  EXPECT_EQ(context.counter.requests, requests);
  item->setRadius(50.0f);
  item->setFillColor(Color<unsigned char>{255, 0, 0, 255});
  EXPECT_EQ(context.counter.requests, requests + 1) << "one frame for both setters";
  frame(*mask);
  // The pointer from before the setters is used again, because the item's render object is updated
  // in place and not replaced.
  EXPECT_TRUE(ro->isReady());
  EXPECT_FLOAT_EQ(ro->getColors()[3][0], 1.0f);
}

TEST(CircleMaskItemTest, GradientSlotsAndGroundRadius) {
  auto colour = [](unsigned char r, unsigned char b) { return Color<unsigned char>{r, 0, b, 255}; };
  const Color<unsigned char> red = colour(255, 0), blue = colour(0, 255);
  struct Case {
    std::vector<QELGradientStop> gradient;
    std::array<float, 4> stops;
    std::array<float, 4> blueOfSlot;
  };
  // With two stops the unused slots get position 1 and repeat the last colour, blue. With five
  // stops the fifth, red at 0.8, is dropped and slot 3 holds blue at 0.6.
  const Case cases[] = {
      {{}, {1, 1, 1, 1}, {0, 0, 0, 0}},
      {{{0.0f, red}, {0.5f, blue}}, {0.0f, 0.5f, 1, 1}, {0, 1, 1, 1}},
      {{{0.0f, red}, {0.2f, blue}, {0.4f, red}, {0.6f, blue}, {0.8f, red}}, {0.0f, 0.2f, 0.4f, 0.6f}, {0, 1, 0, 1}},
  };
  for (const Case& c : cases) {
    QELMaskCircleOptions o("c");
    o.fillColor = red;
    o.fillGradient = c.gradient;
    o.radius = 1000.0f;
    // The item has no mask behind it, so the test calls synchronize itself instead of going
    // through a frame.
    CircleMaskItem item(nullptr, std::make_unique<QELMaskCircleOptions>(o));
    CircleMaskRenderObject ro;
    ro.synchronize(item);
    for (int k = 0; k < 4; ++k) {
      EXPECT_FLOAT_EQ(ro.getStops()[k], c.stops[k]) << c.gradient.size() << " stops, slot " << k;
      EXPECT_FLOAT_EQ(ro.getColors()[k][2], c.blueOfSlot[k]) << c.gradient.size() << " stops, slot " << k;
    }
  }
  // The Mercator half size is the ground radius over the cosine of the latitude.
  for (double latitude : {0.0, 45.0, 60.0}) {
    QELMaskCircleOptions o("c");
    o.radius = 1000.0f;
    // The centre's y is the Mercator northing of the latitude; latitude * pi / 360 is half the
    // latitude in radians.
    o.center = {2000.0, 6378137.0 * std::log(std::tan(M_PI / 4 + latitude * M_PI / 360.0))};
    CircleMaskItem item(nullptr, std::make_unique<QELMaskCircleOptions>(o));
    CircleMaskRenderObject ro;
    ro.synchronize(item);
    const float g = ro.getVertices()[2].x;
    // At 60 degrees the half size is 1000 / 0.5 * 1.00112, about 2002.2. Only this case tells
    // whether the ratio of the two earth radii is applied: at 0 and 45 degrees it adds less than
    // the tolerance of 2.
    EXPECT_NEAR(g, 1000.0 / std::cos(latitude * M_PI / 180.0) * 6378137.0 / 6371008.8, 2.0) << latitude;
    EXPECT_EQ(ro.getVertices()[1], Vector2<float>(-g, -g));
  }
}

// A segment count is the number of points along one edge, both ends included, so 9 means eight
// steps. Long rings get fewer steps, down to one level of 2, which is the plain ring and also what
// a ring without a spline gets.
TEST(PolygonMaskLevels, SegmentCountsAndKeysByPointCount) {
  using Levels = std::vector<std::pair<int, int>>;
  struct Case {
    size_t points;
    bool spline;
    Levels levels;  // (segments, key), smallest count first
  };
  const Case cases[] = {
      {10, true, {{9, 9}, {17, 12}, {33, 18}}},
      {200, true, {{3, 9}, {5, 12}, {9, 18}}},
      {2000, true, {{2, 9}}},
      {4000, true, {{2, 9}}},
      {10, false, {{2, 9}}},
  };
  for (const Case& c : cases) {
    Levels got;
    for (const auto& l : PolygonMaskRenderObject::levelsFor(c.points, c.spline)) got.emplace_back(l.segments, l.key);
    EXPECT_EQ(got, c.levels) << c.points << " points, spline " << c.spline;
  }
}

// The chosen key is the first one strictly above the level, so level 9 takes 12 and not 9. When no
// key is above it, the last one serves: level 21 takes 18.
TEST(PolygonMaskLevels, TileLevelChoosesTheFirstKeyAboveIt) {
  const std::vector<uint8_t> all{9, 12, 18}, coarseOnly{9}, twoFine{12, 18};
  struct Case {
    // Only a reference is kept, so the three vectors have to outlive the table.
    const std::vector<uint8_t>& keys;
    uint8_t level;
    uint8_t key;
  };
  const Case cases[] = {{all, 3, 9},      {all, 8, 9},       {all, 9, 12},      {all, 11, 12},
                        {all, 12, 18},    {all, 17, 18},     {all, 18, 18},     {all, 21, 18},
                        {coarseOnly, 15, 9}, {twoFine, 5, 12}, {twoFine, 20, 18}};
  for (const Case& c : cases) {
    EXPECT_EQ(PolygonMaskRenderObject::keyForTileLevel(c.keys, c.level), c.key) << int(c.level);
  }
}

// The background builds on the real worker threads.
class PolygonMaskBuildTest : public MarkerMaskTest {
 protected:
  // The queues have to exist before the first prepare, which starts the builds.
  void SetUp() override { createAsyncTaskQueues(); }
  // The workers are stopped before the queues go. The fixture's context is destroyed only after
  // this, so render objects it still holds outlive the queues.
  void TearDown() override {
    if (AsyncTaskQueues* queues = getAsyncTaskQueues()) queues->shutdown();
    destroyAsyncTaskQueues();
  }
  PolygonMaskRenderObject* object(MaskRenderGroup* group) {
    return static_cast<PolygonMaskRenderObject*>(group->getRenderObjects().front().second.get());
  }
  // Frames until every build of the round was fetched.
  PolygonMaskRenderObject* settle(MarkerMask& mask) {
    // State 2 means that the round is over, whether or not it produced a mesh. On a timeout the
    // last object is returned in whatever state it has, so callers must check the state
    // themselves.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    PolygonMaskRenderObject* ro = nullptr;
    do {
      MaskRenderGroup* group = frame(mask);
      group->prepare(nullptr, 0);
      ro = object(group);
      if (ro->getTriangulationState() == 2) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } while (std::chrono::steady_clock::now() < deadline);
    return ro;
  }
};

TEST_F(PolygonMaskBuildTest, BuildsEachLevelOnceAndAgainOnlyForNewGeometry) {
  QELMaskPolygonOptions p("p");
  p.points = circleRing(10, 500.0);
  p.withSpline = true;
  auto mask = makeMask({&p});
  PolygonMaskRenderObject* ro = settle(*mask);
  ASSERT_EQ(ro->getTriangulationState(), 2);
  EXPECT_EQ(ro->getBuildRounds(), 1);
  ASSERT_EQ(ro->getMeshes().size(), 3u);
  // Nine edges of 32 steps and the closing point make 289 vertices; the coarsest level has 9 * 8 +
  // 1 = 73.
  EXPECT_EQ(ro->getMeshes().at(18).fillVertices.size(), 9u * 32 + 1);
  EXPECT_EQ(ro->getMeshes().at(9).fillVertices.size(), 9u * 8 + 1);
  EXPECT_GT(mask->getImpl()->changeCount(), 0) << "finished builds ask for frames";

  auto* item = static_cast<PolygonMaskItem*>(mask->findMaskItem("p"));
  item->setStrokeColor(Color<unsigned char>{1, 2, 3, 4});
  item->setInnerGlowSizeDp(8.0f);
  // The spline is already on, so this call must not count as new geometry either.
  item->setWithSpline(true);
  ro = settle(*mask);
  EXPECT_EQ(ro->getBuildRounds(), 1) << "style changes keep the meshes";
  EXPECT_EQ(ro->getMeshes().size(), 3u);

  item->setWithSpline(false);
  ro = settle(*mask);
  EXPECT_EQ(ro->getBuildRounds(), 2);
  ASSERT_EQ(ro->getMeshes().size(), 1u);
  EXPECT_EQ(ro->getMeshes().count(9), 1u);

  item->setPoints(circleRing(10, 500.0));
  ro = settle(*mask);
  EXPECT_EQ(ro->getBuildRounds(), 3) << "new points rebuild even when equal";
}

TEST_F(PolygonMaskBuildTest, FailedOrTooSmallRingsNeverBecomeReady) {
  LogCapture log;
  QELMaskPolygonOptions flat("flat"), triangle("open");
  // Closed and with four points, the ring is long enough to be built, but all points lie on one
  // line, so there is no area to triangulate. The round then ends without a mesh.
  flat.points = {{0, 0}, {10, 0}, {20, 0}, {0, 0}};
  triangle.points = {{0, 0}, {10, 0}, {0, 10}};
  auto mask = makeMask({&flat});
  PolygonMaskRenderObject* ro = settle(*mask);
  EXPECT_EQ(ro->getTriangulationState(), 2);
  EXPECT_FALSE(ro->isReady());
  EXPECT_TRUE(log.containsTag("TriangulationTask", "triangulation failed."));

  mask->removeMask("flat");
  mask->addMask(triangle);
  MaskRenderGroup* group = frame(*mask);
  group->prepare(nullptr, 0);
  EXPECT_EQ(object(group)->getTriangulationState(), 0) << "three points start no build";
  EXPECT_FALSE(object(group)->isReady());
}

TEST_F(PolygonMaskBuildTest, RemovingTheMarkerWhileBuildsRunIsSafe) {
  for (int round = 0; round < 20; ++round) {
    QELMaskPolygonOptions p("p");
    // A long ring gives the workers enough to do that builds can still be running at the removal.
    // There is nothing to expect here: the test passes when 20 rounds end without a crash or a
    // hang.
    p.points = circleRing(1500, 800.0);
    p.withSpline = true;
    auto mask = makeMask({&p});
    frame(*mask)->prepare(nullptr, 0);
    // The builds may still run: the render objects detach them as they go.
    context.manager->removeMarker(*mask);
    mask.reset();
    context.manager->collectRenderObjects(nullptr, kWholeWorld);
  }
}

}  // namespace
}  // namespace qel::test
