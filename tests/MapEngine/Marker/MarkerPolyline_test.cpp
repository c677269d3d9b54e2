// Polyline markers without GL: what each setter makes the next frame
// rebuild, the pattern image checks, the image reference and the tap square.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include "MapEngine/Marker/MarkerPolyline.h"
#include "MapEngine/ServiceLayer/LineObjectData.h"
#include "MarkerTestSupport.h"
#include "base/Surface.h"
#include "support/LogCapture.h"

namespace qel::test {
namespace {

// Runs a polyline marker through a real marker manager and checks which of its three dirty flags
// each setter raises. Setters only mark work; the next collected frame does it and clears the
// flags, so the tests call a setter, read the flags, run a frame and then inspect the line object.
// Image references also move during a frame, so their counts are read after one. The surface
// conversion and the tap check are static functions and are called without a marker.
class MarkerPolylineTest : public ::testing::Test {
 protected:
  std::shared_ptr<MarkerPolyline> add(std::vector<Vector2<double>> points = {{0, 0}, {100, 0}}) {
    auto options = std::make_unique<MarkerPolylineOptions>();
    options->points = std::move(points);
    options->minViewLevel = 0;
    options->maxViewLevel = 25;
    auto marker = std::make_shared<MarkerPolyline>(manager(), std::move(options));
    EXPECT_TRUE(manager()->addMarker(marker));
    return marker;
  }
  MarkerManager* manager() { return context.manager.get(); }
  // Setters have no effect on the line object until this runs.
  void frame() { manager()->collectRenderObjects(nullptr, kWholeWorld); }
  // The cast is unchecked, so pass only polyline markers, and only after a frame has run for them.
  static MarkerPolylineRenderObject* renderObjectOf(const MarkerPolyline& m) {
    return static_cast<MarkerPolylineRenderObject*>(m.getRenderObject());
  }
  // Compares all three flags exactly, so an unneeded rebuild fails a test just as a missing one
  // does.
  static bool flags(const MarkerPolyline& m, bool object, bool style, bool points) {
    return m.rebuildObject == object && m.styleDirty == style && m.pointsDirty == points;
  }

  MarkerEngineContext context;
};

// The steps share one marker and depend on their order: each starts from the flags the previous
// frame cleared.
TEST_F(MarkerPolylineTest, FirstFrameBuildsEverythingAndSettersRebuildOnlyTheirPart) {
  auto line = add();
  EXPECT_TRUE(flags(*line, true, true, true));
  frame();
  EXPECT_TRUE(flags(*line, false, false, false));
  LineObjectData* object = renderObjectOf(*line)->getLine();
  ASSERT_TRUE(object);
  EXPECT_TRUE(object->built);
  ASSERT_TRUE(object->patternImage);
  EXPECT_EQ(object->patternImage->height, 1) << "a solid line has a one-row pattern";
  EXPECT_EQ(object->getLineStyle()->id, line->getId());

  // The same colour is no change; another one rebuilds the style only.
  line->setFillColor(line->polylineOptions().fillColor);
  EXPECT_TRUE(flags(*line, false, false, false));
  line->setFillColor(Color<unsigned char>{1, 2, 3, 255});
  EXPECT_TRUE(flags(*line, false, true, false));
  frame();
  // The same pointer shows that the colour went into the existing line object.
  EXPECT_EQ(renderObjectOf(*line)->getLine(), object);
  EXPECT_EQ(object->getLineStyle()->color, (Color<unsigned char>{1, 2, 3, 255}));

  // Dashes on a solid line without image make a new line object; new dash
  // lengths only a new style and pattern of 2 x (6 + 2) rows at density 2.
  context.renderState.densityScale = 2.0f;
  line->setLineDashStyle({4, 2, 0, 0});
  EXPECT_TRUE(flags(*line, true, true, false));
  frame();
  EXPECT_TRUE(renderObjectOf(*line)->getLine()->isPatterned());
  // Fetched again because the switch to dashes replaced the line object, so the old pointer must
  // not be used.
  object = renderObjectOf(*line)->getLine();
  line->setLineDashStyle({6, 2, 0, 0});
  EXPECT_TRUE(flags(*line, false, true, false));
  frame();
  EXPECT_EQ(renderObjectOf(*line)->getLine(), object);
  EXPECT_EQ(object->patternImage->height, 16);

  // An empty point list keeps the bounds and builds an empty geometry.
  const MarkerBounds before = line->getBounds();
  line->setPoints({});
  EXPECT_TRUE(flags(*line, false, false, true));
  // Read before the frame, so this tests the setter itself.
  EXPECT_EQ(line->getBounds().maxX, before.maxX);
  frame();
  EXPECT_FALSE(object->built);
}

// The expected values follow one rule: a line counts as patterned if it has dashes or an image,
// and the object is rebuilt when that differs from whether the newly set value is a pattern. In
// the third row the image makes the line patterned and the new dashes are all zero, so the dash
// setter rebuilds although the dashes did not change.
TEST_F(MarkerPolylineTest, RebuildRulesOfImagesAndDashes) {
  struct Case {
    std::array<uint8_t, 4> storedDashes;
    bool storedImage;
    std::array<uint8_t, 4> newDashes;  // set through setLineDashStyle
    bool dashRebuild;
    bool newImage;  // set through setReuseIdentifierAndImage instead
    bool imageRebuild;
  } cases[] = {
      {{0, 0, 0, 0}, false, {4, 2, 0, 0}, true, true, true},
      {{0, 0, 0, 0}, true, {4, 2, 0, 0}, false, false, true},
      {{0, 0, 0, 0}, true, {0, 0, 0, 0}, true, true, false},
      {{4, 2, 0, 0}, false, {0, 0, 0, 0}, true, false, true},
      {{4, 2, 0, 0}, false, {6, 2, 0, 0}, false, true, false},
  };
  for (const Case& c : cases) {
    // Pass 0 tries the dash setter and pass 1 the image setter, each on a new marker so neither
    // sees the other's change.
    for (int which = 0; which < 2; ++which) {
      auto line = add();
      line->setLineDashStyle(c.storedDashes);
      if (c.storedImage) line->setReuseIdentifierAndImage("pattern", solidImage(2, 2));
      frame();
      // Stops the test here, since a flag left over from the setup would make the checks below
      // meaningless.
      ASSERT_TRUE(flags(*line, false, false, false));
      if (which == 0) {
        line->setLineDashStyle(c.newDashes);
        EXPECT_EQ(line->rebuildObject, c.dashRebuild) << int(c.newDashes[0]) << " image " << c.storedImage;
      } else {
        line->setReuseIdentifierAndImage("pattern", c.newImage ? solidImage(2, 2) : nullptr);
        EXPECT_EQ(line->rebuildObject, c.imageRebuild) << int(c.storedDashes[0]) << " image " << c.storedImage;
        EXPECT_TRUE(line->styleDirty) << "a new image always rebuilds the pattern";
      }
      manager()->removeMarker(*line);
      frame();
    }
  }
}

TEST_F(MarkerPolylineTest, PatternImagesOfOtherDepthsOrShortPixelsAreRefused) {
  EXPECT_EQ(MarkerPolylineRenderObject::patternSurfaceOf(solidImage(3, 2, 32))->format, GL_RGBA);
  auto rgb = MarkerPolylineRenderObject::patternSurfaceOf(solidImage(3, 2, 24));
  ASSERT_TRUE(rgb);
  EXPECT_EQ(rgb->format, GL_RGB);
  // 3 pixels of 3 bytes, with no padding to a multiple of four.
  EXPECT_EQ(rgb->pitch, 9);

  LogCapture cap(true);
  EXPECT_FALSE(MarkerPolylineRenderObject::patternSurfaceOf(solidImage(3, 2, 16)));
  auto truncated = solidImage(3, 2, 32);
  // 3 x 2 pixels of 4 bytes need 24 bytes, so 20 are too few.
  truncated->pixels.resize(20);
  EXPECT_FALSE(MarkerPolylineRenderObject::patternSurfaceOf(truncated));
  auto shortRows = solidImage(3, 2, 32);
  // A row needs 12 bytes. The pixel buffer keeps its full length, so only the stride is wrong.
  shortRows->stride = 8;
  EXPECT_FALSE(MarkerPolylineRenderObject::patternSurfaceOf(shortRows));
  EXPECT_TRUE(cap.contains("refused"));

  // The surface keeps the image's pixels alive after the marker drops them.
  auto image = solidImage(2, 2, 32);
  auto surface = MarkerPolylineRenderObject::patternSurfaceOf(image);
  const uint8_t* pixels = image->pixels.data();
  image.reset();
  // The equal address shows that the surface shares the pixels and does not copy them.
  EXPECT_EQ(surface->pixels, pixels);
  EXPECT_EQ(surface->pixels[3], 0xFF);
}

TEST_F(MarkerPolylineTest, ImageReferenceIsHeldByTheRenderObjectAndGivenBackOnce) {
  auto line = add();
  line->setReuseIdentifierAndImage("arrows", solidImage(4, 4));
  frame();
  EXPECT_EQ(context.imageCache.getRefCount("arrows"), 1);
  EXPECT_EQ(renderObjectOf(*line)->getReuseIdentifier(), "arrows");
  line->setReuseIdentifierAndImage("dots", solidImage(4, 4));
  frame();
  EXPECT_EQ(context.imageCache.getRefCount("arrows"), 0);
  EXPECT_EQ(context.imageCache.getRefCount("dots"), 1);
  manager()->removeMarker(*line);
  // Drops the test's own reference too, so the marker is not kept alive from here when the next
  // frame runs.
  line.reset();
  frame();
  EXPECT_EQ(context.imageCache.getRefCount("dots"), 0);
}

TEST(PolylineTapSquare, FractionalToleranceStillTouches) {
  const std::vector<Vector2<double>> points{{0, 0}, {10, 0}, {10, 10}};
  struct Case {
    Vector2<double> tap;
    // Half the side of the square centred on the tap: at y 0.3 with 0.4 it spans -0.1 to 0.7 and
    // crosses the line at 0, while at y 0.5 it starts at 0.1 and misses.
    double h;
    bool hit;
  } cases[] = {
      {{5, 0.3}, 0.4, true},    // zoomed in: the square is a fraction of a unit
      {{5, 0.5}, 0.4, false},
      {{5, -0.39}, 0.4, true},
      {{10.2, 5}, 0.25, true},  // the second segment
      {{12, 12}, 1.0, false},   // beyond the end
      {{5, 3}, 0.0, false},     // no extent
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MarkerPolyline::squareTouchesLine(points, c.tap, c.h), c.hit) << c.tap.x << "," << c.tap.y;
  }
  // The tap lies exactly on the point, yet without a second point there is no segment to touch.
  EXPECT_FALSE(MarkerPolyline::squareTouchesLine({{0, 0}}, {0, 0}, 5.0)) << "one point cannot be hit";
}

}  // namespace
}  // namespace qel::test
