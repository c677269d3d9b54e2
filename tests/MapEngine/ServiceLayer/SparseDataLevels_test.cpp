// A base layer with tiles at a few data levels only, drawn by a host that
// renders a frame only when the engine asks for one: every view level shows
// the tiles of the data level its zoom table maps it to.
#include <gtest/gtest.h>

#include <cstdio>

#include "MapEngine/ServiceLayer/TiledViewFixture.h"
#include "support/EngineIdle.h"

namespace qel::test {
namespace {

constexpr uint32_t kLayerId = 100;

// One colour per data level; each level's tiles are filled by the stack of that level.
struct DataLevel {
  uint8_t level;
  const char* colour;
  std::array<uint8_t, 4> rgba;
};
const DataLevel kLevels[] = {{6, "#ff0000", {255, 0, 0, 255}},
                             {8, "#00ff00", {0, 255, 0, 255}},
                             {10, "#0000ff", {0, 0, 255, 255}},
                             {12, "#ffff00", {255, 255, 0, 255}}};

class SparseDataLevelsTest : public TiledViewFixture {
 protected:
  void SetUp() override {
    TiledViewFixture::SetUp();
    server_ = std::make_unique<LocalHttpServer>([](const ReceivedRequest& r) {
      unsigned layer = 0, level = 0, x = 0, y = 0;
      ScriptedResponse response;
      if (std::sscanf(r.path.c_str(), "/%u/%u/%u/%u", &layer, &level, &x, &y) != 4) {
        response.status = 404;
        return response;
      }
      // A square over the whole tile, in the stack of the tile's level.
      using W = TileWriter;
      W::Feature square({{{-100, -100}, {16484, -100}, {16484, 16484}, {-100, 16484}, {-100, -100}}});
      const auto bytes = W::compress(W::encode(W::Layer{layer, 2, {{level, W::kPolygon, {square}}}}));
      response.body.assign(bytes.begin(), bytes.end());
      return response;
    });
  }

  // Opens a fresh view at the view level, then renders only the frames the
  // engine asks for, until it has settled without asking for another.
  void renderOnRequest(int viewLevel) {
    TestLayer layer;
    layer.id = kLayerId;
    layer.tileUrl = tileUrl(kLayerId);
    std::string styles;
    for (const DataLevel& d : kLevels) {
      layer.stacks.push_back({d.level, 0, 1});
      layer.extent[d.level] = TileRange{0, 0, (1u << d.level) - 1, (1u << d.level) - 1};
      styles += std::string(styles.empty() ? "" : ",") + "\"" + std::to_string(d.level) +
                "\":[{\"geometry\":{\"fill\":\"" + d.colour + "\"}}]";
    }
    auto config = makeConfiguration({layer}, "{\"" + std::to_string(kLayerId) + "\":{" + styles + "}}", {kLayerId});
    ASSERT_TRUE(config);
    open(config, nullptr, [] { return true; }, ViewLevel{uint8_t(viewLevel), 0});

    observer_.requested = true;  // the host's first frame
    frames_ = 0;
    while (frames_ < 500) {
      if (observer_.requested.exchange(false)) {
        frame();
        ++frames_;
        continue;
      }
      // Every tile asked for has arrived and been built; a tile that arrived asked for a frame.
      ASSERT_TRUE(waitEngineIdle()) << "the engine never settled";
      if (!observer_.requested.load()) break;
    }
  }

  int frames_ = 0;
};

TEST_F(SparseDataLevelsTest, EveryViewLevelShowsItsDataLevelOnTheLastRequestedFrame) {
  for (int view = 6; view <= 14; ++view) {
    // The largest data level at or below the view level.
    const DataLevel* expected = &kLevels[0];
    for (const DataLevel& d : kLevels)
      if (d.level <= view) expected = &d;
    renderOnRequest(view);
    const std::array<uint8_t, 4> centre = gl().readPixel(kSize / 2, kSize / 2);
    EXPECT_TRUE(pixelNear(centre, expected->rgba, 3))
        << "view level " << view << " should draw data level " << int(expected->level) << " after " << frames_
        << " frames";
    saveFrameIfFailed(gl(), "_view" + std::to_string(view));
    close();
  }
}

}  // namespace
}  // namespace qel::test
