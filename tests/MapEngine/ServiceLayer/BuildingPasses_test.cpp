// Buildings drawn headless through the whole view: flat roofs when the map is
// not tilted, shaded extruded walls with a depth pre-pass when it is, and the
// building-type setting deciding which of the two appear.
#include <gtest/gtest.h>

#include "MapEngine/ServiceLayer/TiledViewFixture.h"

namespace qel::test {
namespace {

// A near building (10 floors, green roof, translucent red walls) south of the
// centre and a taller far one (30 floors, blue roof and opaque blue walls).
const char* kStyles = R"({"100":{"1":[
  {"priority":1,"condition":"$bd_floor == 30","geometry":{"fill":"#8080ff","model-wall-color":"#8080ff","model-wall-opacity":"1"}},
  {"priority":9,"geometry":{"fill":"#40c040","model-wall-color":"#ff0000","model-wall-opacity":"0.6"}}]}})";

using Pixel = std::array<uint8_t, 4>;
const Pixel kClear{247, 243, 230, 255};
const Pixel kNearRoof{64, 192, 64, 255};
const Pixel kFarRoof{128, 128, 255, 255};

TileWriter::Layer buildingTile() {
  using W = TileWriter;
  auto box = [](int x0, int y0, int x1, int y1) { return W::Part{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}}; };
  const std::vector<uint16_t> quad = {0, 1, 2, 0, 2, 3};
  return W::Layer{100, 2,
                  {{1, W::kPolygon,
                    {W::Feature({box(5000, 5000, 11000, 6500)}, {{"bd_floor", "10"}}, quad),
                     W::Feature({box(5000, 9500, 11000, 11000)}, {{"bd_floor", "30"}}, quad)}}}};
}

class BuildingPassesTest : public TiledViewFixture {
 protected:
  void open() {
    serve({{100, buildingTile()}});
    TestLayer layer;
    layer.id = 100;
    layer.stacks = {{1, 0x2, 0, 3}};
    layer.tileUrl = tileUrl(100);
    auto config = makeConfiguration({layer}, kStyles, {100});
    ASSERT_TRUE(config);
    TiledViewFixture::open(
        config,
        [](ViewRenderState& state) {
          state.buildingSettings.setShowOutline2D(0);
          state.buildingSettings.setShowOutline3D(0);
        },
        [this] { return hasStacks(BUILDING); });
  }

  // Draws one frame with the building type and tilt given.
  void draw(int32_t buildingType, float tilt) {
    engine_->getRenderState()->buildingSettings.setShowType(buildingType);
    camera_->setTiltAngle(tilt, false);
    frame();
    frame();
  }

  static bool reddish(const Pixel& p) { return p[0] > 150 && p[0] > p[1] + 80; }
};

TEST_F(BuildingPassesTest, FlatRoofsUntiltedAndShadedWallsTilted) {
  open();
  draw(3, 0.0f);
  {
    // Flat: the two footprints in their roof colours under their tile points, no walls.
    std::vector<Pixel> flat = column();
    EXPECT_GT(count(flat, kNearRoof), 10u);
    EXPECT_GT(count(flat, kFarRoof), 10u);
    EXPECT_EQ(std::count_if(flat.begin(), flat.end(), reddish), 0);
    saveFrameIfFailed(gl(), "_flat");
  }

  draw(3, 45.0f);
  std::vector<Pixel> tilted = column();
  EXPECT_GT(count(tilted, kNearRoof), 3u);
  EXPECT_GT(count(tilted, kFarRoof), 3u);
  // The near south wall: red x 0.9 x its face shade at opacity 0.6 over the
  // clear colour, and nothing of the far blue wall behind it.
  const int red = int(int(255 * 0.9f) * (((0.70710677f + 1.0f) * 0.5f * 0.10666667f) + 0.8933333f));
  const Pixel nearWall{uint8_t(red * 153 / 255 + 247 * 102 / 255), uint8_t(243 * 102 / 255), uint8_t(230 * 102 / 255), 255};
  EXPECT_GT(count(tilted, nearWall, 6), 3u);
  for (size_t y = 0; y < tilted.size(); ++y) {
    if (reddish(tilted[y])) {
      EXPECT_TRUE(near(tilted[y], nearWall, 6)) << "row " << y << " mixes another wall in";
    }
  }
  // The far wall is darker than the far roof (shaded, opaque, same base colour).
  size_t farWall = 0;
  for (const Pixel& p : tilted) {
    if (p[2] > 180 && p[2] < 250 && std::abs(int(p[0]) - int(p[1])) <= 2 && p[0] < 125 && p[0] > 90) ++farWall;
  }
  EXPECT_GT(farWall, 3u);
  saveFrameIfFailed(gl(), "_tilted");
}

TEST_F(BuildingPassesTest, BuildingTypeAgainstTilt) {
  open();
  struct Case {
    int32_t type;
    float tilt;
    bool roofs, walls;
  } cases[] = {{0, 0, false, false}, {1, 0, true, false},  {2, 0, false, false},  {3, 0, true, false},
               {0, 45, false, false}, {1, 45, false, false}, {2, 45, true, true}, {3, 45, true, true}};
  for (const Case& c : cases) {
    draw(c.type, c.tilt);
    std::vector<Pixel> pixels = column();
    const size_t roofs = count(pixels, kNearRoof) + count(pixels, kFarRoof);
    const long walls = std::count_if(pixels.begin(), pixels.end(), reddish);
    EXPECT_EQ(roofs > 0, c.roofs) << "type " << c.type << " tilt " << c.tilt;
    EXPECT_EQ(walls > 0, c.walls) << "type " << c.type << " tilt " << c.tilt;
    if (!c.roofs) {
      EXPECT_EQ(count(pixels, kClear, 1), pixels.size()) << "type " << c.type;
    }
    saveFrameIfFailed(gl(), "_type" + std::to_string(c.type) + "_tilt" + std::to_string(int(c.tilt)));
  }
}

}  // namespace
}  // namespace qel::test
