// The debug tile grid over the sample city: each tile's id stays inside its
// own tile, whatever the density, so the ids of neighbouring tiles never run
// into each other.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "api/SampleCityView.h"
#include "base/Surface.h"
#include "qel/QELSettingAPI.h"
#include "samplemap/SampleCity.h"

namespace qel::test {
namespace {

class DebugTileGrid : public SampleCityView, public ::testing::WithParamInterface<unsigned short> {
 protected:
  DebugTileGrid() : SampleCityView(320, 240) {}

  // The frame as RGB rows, the top row first.
  std::vector<uint8_t> picture() {
    const Surface s = gl_->readFramebuffer();
    std::vector<uint8_t> out(static_cast<size_t>(width_) * height_ * 3);
    for (int y = 0; y < height_; ++y) {
      for (int x = 0; x < width_; ++x) {
        const uint8_t* p = s.pixels + static_cast<size_t>(height_ - 1 - y) * s.pitch + x * s.bytesPerPixel;
        for (int c = 0; c < 3; ++c) out[(static_cast<size_t>(y) * width_ + x) * 3 + c] = p[c];
      }
    }
    return out;
  }
};

bool blue(const uint8_t* p) { return p[2] > 180 && p[0] < 90 && p[1] < 90; }

TEST_P(DebugTileGrid, EveryTileIdStaysInsideItsTile) {
  const tools::SampleCity city = tools::makeSampleCity();
  const unsigned short dpi = GetParam();
  ASSERT_NO_FATAL_FAILURE(startEngineWithView(19, city.centreX, city.centreY));
  ASSERT_TRUE(QELMap_Setting_SetShowPOI(view_, false));
  ASSERT_TRUE(QELMap_Setting_SetDensityDpi(view_, dpi));
  renderUntilSettled();
  const std::vector<uint8_t> plain = picture();
  ASSERT_TRUE(QELMap_Setting_SetProperty(view_, "debug.showTileGrid", "1"));
  renderUntilSettled();
  const std::vector<uint8_t> grid = picture();
  auto at = [this](const std::vector<uint8_t>& p, int x, int y) {
    return &p[(static_cast<size_t>(y) * width_ + x) * 3];
  };
  // The vertical tile edges: columns that are blue over most of the height.
  std::vector<int> edges;
  for (int x = 0; x < width_; ++x) {
    int n = 0;
    for (int y = 0; y < height_; ++y) n += blue(at(grid, x, y));
    if (n > height_ / 2 && (edges.empty() || x > edges.back() + 1)) edges.push_back(x);
  }
  ASSERT_GE(edges.size(), 2u) << "the grid is drawn";
  // Beside each edge's line only the map shows, as it does without the grid.
  size_t covered = 0, text = 0;
  for (const int edge : edges) {
    for (const int dx : {-3, -2, 3, 4}) {
      const int x = edge + dx;
      if (x < 0 || x >= width_) continue;
      for (int y = 0; y < height_; ++y) {
        const uint8_t* g = at(grid, x, y);
        if (blue(g)) continue;
        ++covered;
        const uint8_t* p = at(plain, x, y);
        int worst = 0;
        for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(g[c] - p[c]));
        text += worst > 60;
      }
    }
  }
  EXPECT_GT(covered, 200u);
  EXPECT_EQ(text, 0u) << "pixels of tile ids across a tile edge";
  const std::string out = std::string(QEL_TEST_OUTPUT_DIR) + "/DebugTileGrid_" + std::to_string(dpi) + ".png";
  if (text != 0) gl_->writePng(out);
}

INSTANTIATE_TEST_SUITE_P(Densities, DebugTileGrid, ::testing::Values(160, 320));

}  // namespace
}  // namespace qel::test
