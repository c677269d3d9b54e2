/*
 * Draws the sky and fog on a 64 x 128 off-screen target by passing phase numbers to one stack,
 * then reads back the scissor box and pixels. The setup leaves an odd scissor box and a white
 * frame, so untouched state can be told from changed state. Order matters in the drawing test:
 * phase 24 cuts the sky band off the scissor box, 25 opens it to the full viewport, and after 8
 * both sky and fog are in the frame. The last test checks the horizon calculation alone, without
 * GL.
 */
#include <gtest/gtest.h>

#include <array>

#include "MapEngine/MapViewEngine/MapEngineContextImpl.h"
#include "MapEngine/MapViewEngine/ViewContext.h"
#include "MapEngine/MapViewEngine/ViewRenderState.h"
#include "MapEngine/Resource/QELShaderManager.h"
#include "MapEngine/ServiceLayer/ServiceLayerStackEnvironment.h"
#include "MapEngine/ServiceLayer/ServiceLayerTileData.h"
#include "support/GLTestHarness.h"

namespace qel::test {
namespace {

class EnvironmentTest : public GLTestHarness {
 protected:
  EnvironmentTest() : GLTestHarness(64, 128) {}
  void SetUp() override {
    GLTestHarness::SetUp();
    ASSERT_TRUE(gl().valid());
    // The same height goes into entries 0 to 24, so these tests need not depend on which of them
    // is looked up.
    for (uint32_t i = 0; i < 25; ++i) state.skyBoxConfig.setTableEntry(SkyBoxConfig::kFogHeight, i, 10.25f);
    state.skyBoxConfig.setVisible(true);
    shaders->createShaders();
    view = std::make_shared<ViewContext>(shaders, &state);
    view->setDpi(320);  // density scale 2
    view->setViewport(0, 0, 64, 128);
    tile.attach(nullptr, &context);
    glScissor(1, 2, 3, 4);
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  void TearDown() override {
    // The stack's GL objects must go while the harness still has its context.
    stack.releaseGL();
    GLTestHarness::TearDown();
  }
  std::array<GLint, 4> scissor() {
    std::array<GLint, 4> box{};
    glGetIntegerv(GL_SCISSOR_BOX, box.data());
    return box;
  }

  // Declared before the context and the view, which keep its address, so it is destroyed after
  // them.
  ViewRenderState state{nullptr};
  MapEngineContextImpl context{nullptr, &state};
  std::shared_ptr<QELShaderManager> shaders = std::make_shared<QELShaderManager>();
  std::shared_ptr<ViewContext> view;
  ServiceLayerTileData tile{TileID(0, 0, 0)};
  ServiceLayerStackEnvironment stack{&tile};
};

TEST_F(EnvironmentTest, HiddenSkyChangesNothing) {
  state.skyBoxConfig.setVisible(false);
  stack.skyBandHeight = 10;
  for (int phase : {24, 8, 25}) stack.drawEnvironment(view.get(), phase);
  EXPECT_EQ(scissor(), (std::array<GLint, 4>{1, 2, 3, 4}));
  EXPECT_FALSE(stack.loaded);
}

TEST_F(EnvironmentTest, NoSkyBandLoadsButDrawsNothing) {
  stack.skyBandHeight = 0;
  stack.drawEnvironment(view.get(), 24);
  stack.drawEnvironment(view.get(), 8);
  EXPECT_EQ(scissor(), (std::array<GLint, 4>{1, 2, 3, 4}));
  EXPECT_TRUE(stack.loaded);
  EXPECT_EQ(stack.skyType, 1);
  EXPECT_TRUE(pixelNear(gl().readPixel(10, 127), {255, 255, 255, 255}));
}

TEST_F(EnvironmentTest, SkyBandClipsTheMapAndTheFogSitsBelowIt) {
  stack.skyBandHeight = 10;
  stack.drawEnvironment(view.get(), 24);
  // The box keeps its bottom left corner and loses the band's rows at the top: 128 - 10 = 118.
  EXPECT_EQ(scissor(), (std::array<GLint, 4>{0, 0, 64, 118}));
  stack.drawEnvironment(view.get(), 25);
  EXPECT_EQ(scissor(), (std::array<GLint, 4>{0, 0, 64, 128}));
  stack.drawEnvironment(view.get(), 8);
  // Fog: round(2 x 10.25) = 21 rows directly under the 10-row sky band.
  const int top = 128 - 10 - 21;
  EXPECT_FALSE(pixelNear(gl().readPixel(10, top), {255, 255, 255, 255})) << "fog row";
  EXPECT_TRUE(pixelNear(gl().readPixel(10, top - 1), {255, 255, 255, 255})) << "map row";
  EXPECT_FALSE(pixelNear(gl().readPixel(10, 127), {255, 255, 255, 255})) << "sky row";
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[3], 128);
  saveFrameIfFailed(gl());
}

TEST(EnvironmentMath, HorizonRow) {
  // Horizon on the view axis: the middle row; out of the field of view: 0.
  EXPECT_NEAR(ServiceLayerStackEnvironment::horizonRow(60, 20, 60, 100), 50.0, 1e-9);
  EXPECT_EQ(ServiceLayerStackEnvironment::horizonRow(10, 20, 60, 100), 0.0);
  // The first and third arguments lie 20 apart, exactly the second one: the horizon reaches the
  // edge row, 0.
  EXPECT_NEAR(ServiceLayerStackEnvironment::horizonRow(60, 20, 80, 100), 0.0, 1e-4);
}

}  // namespace
}  // namespace qel::test
