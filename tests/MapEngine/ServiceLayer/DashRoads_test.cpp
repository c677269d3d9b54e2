// Dashed roads drawn headless through the whole view: the pattern's on- and
// off-runs alternate along the road at the dash lengths of the style, and
// the phase does not depend on what the dash-line program drew before.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include "MapEngine/MapViewEngine/ViewContext.h"
#include "MapEngine/Resource/DashLineShader.h"
#include "MapEngine/Resource/QELShaderManager.h"
#include "MapEngine/Resource/ShaderId.h"
#include "MapEngine/ServiceLayer/TiledViewFixture.h"

namespace qel::test {
namespace {

// A vertical road through the view's centre: 8 px blue on-runs, 8 px red off-runs.
const char* kStyles = R"({"100":{"1":[
  {"geometry":{"buffer":"6","stroke-dasharray":"8,8","fill":"#ff0000","stroke":"#0000ff"}}]}})";

using Pixel = std::array<uint8_t, 4>;
const Pixel kOn{0, 0, 255, 255};
const Pixel kOff{255, 0, 0, 255};

class DashRoadsTest : public TiledViewFixture {
 protected:
  void open() {
    using W = TileWriter;
    serve({{100, W::Layer{100, 2, {{1, W::kPolyline, {W::Feature({{{8192, 0}, {8192, 16383}}})}}}}}});
    TestLayer layer;
    layer.id = 100;
    layer.stacks = {{1, 0}};
    layer.tileUrl = tileUrl(100);
    auto config = makeConfiguration({layer}, kStyles, {100});
    ASSERT_TRUE(config);
    TiledViewFixture::open(config, nullptr, [this] { return hasStacks(DASH_ROAD); });
  }

  // Lengths of the runs of on- and off-pixels down the centre column, the
  // map beyond the road's ends and the cut runs at its ends left out; 'o'
  // on, 'x' off.
  std::vector<std::pair<char, int>> runs() {
    std::vector<std::pair<char, int>> found;
    for (const Pixel& p : column()) {
      const char c = near(p, kOn, 40) ? 'o' : near(p, kOff, 40) ? 'x' : '?';
      if (!found.empty() && found.back().first == c) {
        ++found.back().second;
      } else {
        found.emplace_back(c, 1);
      }
    }
    while (!found.empty() && found.front().first == '?') found.erase(found.begin());
    while (!found.empty() && found.back().first == '?') found.pop_back();
    if (found.size() >= 2) {
      found.erase(found.begin());
      found.pop_back();
    }
    return found;
  }
};

TEST_F(DashRoadsTest, RunsAlternateAtTheDashLengths) {
  open();
  frame();
  const auto before = runs();
  ASSERT_GE(before.size(), 6u) << "too few dashes down the road";
  for (size_t i = 0; i < before.size(); ++i) {
    EXPECT_NE(before[i].first, '?') << "run " << i << " is neither dash nor gap";
    if (i > 0) {
      EXPECT_NE(before[i].first, before[i - 1].first);
    }
    EXPECT_NEAR(before[i].second, 8, 2) << "run " << i;
  }
  saveFrameIfFailed(gl(), "_dashes");

  // Another user of the dash-line program leaves a phase correction behind:
  // the road's dashes stay where they were.
  auto shader = std::dynamic_pointer_cast<DashLineShader>(
      engine_->getViewContext()->getShaderManager()->getShader(SHADER_DASH_LINE));
  ASSERT_TRUE(shader);
  engine_->getViewContext()->useProgram(shader);
  glUniform1f(shader->texelCorrectionLocation, 0.5f);
  frame();
  EXPECT_EQ(runs(), before);
  saveFrameIfFailed(gl(), "_after_other_draw");
}

}  // namespace
}  // namespace qel::test
