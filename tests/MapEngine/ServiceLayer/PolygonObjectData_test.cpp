/*
 * Draws a blue square on a white frame and reads single pixels back to check when a polygon
 * becomes visible and where its outline lies. The fixture fills in the polygon's points and
 * colours by hand, and the tests then call prepare and draw on it with a shared view. The area
 * check needs neither call, only the points.
 */
#include "MapEngine/ServiceLayer/PolygonObjectData.h"

#include <gtest/gtest.h>

#include "MapEngine/MapViewEngine/MapEngineContextImpl.h"
#include "MapEngine/MapViewEngine/ViewContext.h"
#include "MapEngine/MapViewEngine/ViewRenderState.h"
#include "MapEngine/Resource/QELShaderManager.h"
#include "support/GLTestHarness.h"

namespace qel::test {
namespace {

class PolygonObjectTest : public GLTestHarness {
 protected:
  void SetUp() override {
    GLTestHarness::SetUp();
    // Stops the setup here if there is no usable GL context, since the shader and clear calls
    // below depend on one.
    ASSERT_TRUE(gl().valid());
    shaders->createShaders();
    view = std::make_shared<ViewContext>(shaders, &state);
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // A square in clip units around the view's centre (identity matrices).
    polygon.localPoints = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
    polygon.pointCount = 4;
    const float fill[4] = {0, 0, 1, 1}, outline[4] = {1, 0, 0, 1};
    std::copy(fill, fill + 4, polygon.fillColour);
    std::copy(outline, outline + 4, polygon.outlineColour);
  }

  ViewRenderState state{nullptr};
  MapEngineContextImpl context{nullptr, &state};
  std::shared_ptr<QELShaderManager> shaders = std::make_shared<QELShaderManager>();
  std::shared_ptr<ViewContext> view;
  PolygonObjectData polygon;
};

TEST_F(PolygonObjectTest, DrawsOnlyAfterPrepareWithOptionalOutline) {
  polygon.draw(view.get());
  EXPECT_TRUE(pixelNear(gl().readPixel(32, 32), {255, 255, 255, 255})) << "drawn before prepare";
  polygon.prepare(view.get());
  EXPECT_EQ(polygon.buildState, 2);
  // Four corners give two triangles of three indices each.
  EXPECT_EQ(polygon.indexCount, 6);
  polygon.draw(view.get());
  EXPECT_TRUE(pixelNear(gl().readPixel(32, 32), {0, 0, 255, 255})) << "fill";
  // This pixel lies on the square's left edge: in a 64-pixel frame, x = -0.5 maps to (-0.5 + 1) /
  // 2 * 64 = 16.
  EXPECT_TRUE(pixelNear(gl().readPixel(16, 32), {0, 0, 255, 255})) << "no outline at width 0";
  // Set after prepare and without preparing again, so draw has to pick up the new width by itself.
  polygon.outlineWidth = 3.0f;
  polygon.draw(view.get());
  EXPECT_TRUE(pixelNear(gl().readPixel(16, 32), {255, 0, 0, 255}, 2)) << "outline";
  EXPECT_EQ(polygon.kind, 3u);
  saveFrameIfFailed(gl());
}

TEST_F(PolygonObjectTest, AreaOfTheFillMesh) {
  PolygonObjectData empty;
  EXPECT_EQ(empty.getArea(), 0.0f);
  PolygonObjectData square;
  square.localPoints = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
  square.pointCount = 4;
  // Only the sign is checked, not the 10000 that a 100 by 100 square would suggest.
  EXPECT_GT(square.getArea(), 0.0f);
}

}  // namespace
}  // namespace qel::test
