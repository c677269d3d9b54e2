// A C++ host driving the engine through the public API only: start, a view of
// the sample city on a headless context, camera moves, the map client and the
// overlays. The sample map and the configuration load come from the tools.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "MapEngine/MapViewEngine/Interface_map.h"
#include "MapEngine/MapViewEngine/MapEngineContextImpl.h"
#include "MapEngine/MapViewEngine/MapViewEngine.h"
#include "MapEngine/MapViewEngine/RouteRoadNames.h"
#include "MapEngine/ServiceLayer/LayerManager.h"
#include "MapEngine/ServiceLayer/POIObjectData.h"
#include "MapEngine/ServiceLayer/RoadNameObjectData.h"
#include "MapEngine/ServiceLayer/ServiceLayerStackPOI.h"
#include "api/ApiTestSupport.h"
#include "api/SampleCityView.h"
#include "base/Globals.h"
#include "base/Surface.h"
#include "host/HeadlessGLContext.h"
#include "qel/QELAPI.h"
#include "qel/QELSettingAPI.h"
#include "render/ConfigurationFolder.h"
#include "render/SkyBox.h"
#include "samplemap/SampleCity.h"
#include "samplemap/SampleStyle.h"
#include "support/LogCapture.h"
#include "support/TestClock.h"

namespace qel {
namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr double kCentreX = 14135678.0;
constexpr double kCentreY = 4518253.0;

// Where the sample city's probe points lie, computed once per program.
const tools::CityProbes& probes() {
  static const tools::CityProbes p = tools::makeSampleCity().probes;
  return p;
}

class RecordingClient : public MapClient {
 public:
  void changeMyPosition(double x, double y) override {
    std::lock_guard<std::mutex> lock(mutex);
    positions.push_back({x, y});
  }
  void changeViewLevel(uint8_t level, uint32_t) override {
    std::lock_guard<std::mutex> lock(mutex);
    levels.push_back(level);
  }
  void changeRotationAngle(float) override {}
  void changeTiltAngle(float) override {}
  void hitObject(int32_t type, int32_t, const HitRecord& record, bool* handled, double x, double y) override {
    std::lock_guard<std::mutex> lock(mutex);
    hits.push_back({type, record.text, x, y, handled != nullptr, record.properties});
    if (handled && !openPopups) *handled = false;
  }
  void hitCalloutPopup(int32_t, int32_t, const HitRecord&, double, double) override {}
  void cameraAnimationBegan() override {}
  void cameraAnimationEnded() override {}
  void userGestureBegan() override {}
  void userGestureEnded(bool) override {}

  struct Hit {
    int32_t type;
    std::string text;
    double x, y;
    bool hadFlag;
    std::map<std::string, PropertyValue> properties;
  };
  bool openPopups = true;  // false: every tap is answered "not handled"
  std::mutex mutex;
  std::vector<Vector2<double>> positions;
  std::vector<int> levels;
  std::vector<Hit> hits;
};

// An opaque heap image of one colour, as the overlay takes it over.
Image* solidImage(int size, uint8_t r, uint8_t g, uint8_t b) {
  auto* image = new Image;
  image->width = image->height = static_cast<uint16_t>(size);
  image->stride = static_cast<uint32_t>(size * 4);
  image->size = image->stride * image->height;
  image->pixels = new uint8_t[image->size];
  for (uint32_t i = 0; i < image->size; i += 4) {
    image->pixels[i] = r;
    image->pixels[i + 1] = g;
    image->pixels[i + 2] = b;
    image->pixels[i + 3] = 255;
  }
  return image;
}

class ApiHost : public test::SampleCityView {
 protected:
  ApiHost() : SampleCityView(kWidth, kHeight) {}

  void SetUp() override {
    ASSERT_TRUE(map_.ok) << "qel-sample-map failed";
    ASSERT_NO_FATAL_FAILURE(startEngineWithView(16, kCentreX, kCentreY));
  }

  static bool near(const std::array<uint8_t, 4>& c, int r, int g, int b) {
    return test::near({c[0], c[1], c[2], c[3]}, r, g, b);
  }

  void savePicture(const char* name) {
    gl_->writePng(std::string(QEL_TEST_OUTPUT_DIR) + "/" + name + ".png");
  }

  // A view of width x height at level 17 on the middle of the crescent road,
  // with every tile arrived; `road` gets the road's points in screen pixels.
  // Road names fit inside one tile's run, and a larger picture has larger tiles.
  void openOnCrescent(std::vector<Vector2<float>>* road, int width, int height);

  // Text pixels (every channel below darkBelow) and white halo pixels inside a
  // screen box (y down).
  std::pair<int, int> inkAndHalo(const ScreenBounds& box, int darkBelow = 90) {
    int dark = 0, halo = 0;
    for (int y = std::max(0, int(box.minY)); y <= std::min(height_ - 1, int(box.maxY)); ++y) {
      for (int x = std::max(0, int(box.minX)); x <= std::min(width_ - 1, int(box.maxX)); ++x) {
        const auto c = gl_->readPixel(x, height_ - 1 - y);
        if (c[0] < darkBelow && c[1] < darkBelow && c[2] < darkBelow) ++dark;
        if (c[0] > 240 && c[1] > 240 && c[2] > 240) ++halo;
      }
    }
    return {dark, halo};
  }
};

TEST_F(ApiHost, EngineAnswersWithTheSampleMap) {
  EXPECT_TRUE(QEL_InitEngine());  // started once; the second call only answers
  EXPECT_TRUE(QEL_IsInit());
  TileDBMode mode = kTileDBNetworkOnly;
  ASSERT_TRUE(QEL_GetTileDiskCacheMode(mode));
  EXPECT_EQ(mode, kTileDBOfflineOnly);
  EXPECT_TRUE(QEL_GetEmbeddedMapAvailable());
  EXPECT_TRUE(QEL_GetEmbeddedMapLocalVersion(nullptr, 0));
  const std::string db = map_.path + "/offline/layer_10_000000000_city.db";
  EXPECT_TRUE(QEL_CheckMapCacheAvailable(db));
  EXPECT_FALSE(QEL_CheckMapCacheAvailable(map_.path + "/offline/missing.db"));

  // The sample level table puts view level 13 on tile level 13.
  unsigned char tileLevel = 0;
  unsigned int x = 0, y = 0;
  ASSERT_TRUE(QELMap_Util_TileId(13, 126.978, 37.566, tileLevel, x, y));
  EXPECT_EQ(tileLevel, 13);
  EXPECT_EQ(x, 6985u);
  EXPECT_EQ(y, 3172u);

  unsigned char lo = 0, hi = 0;
  ASSERT_TRUE(QELMap_GetMinZoomLevel(view_, lo));
  ASSERT_TRUE(QELMap_GetMaxZoomLevel(view_, hi));
  EXPECT_EQ(lo, 6);
  EXPECT_EQ(hi, 19);
}

TEST_F(ApiHost, RendersTheSampleCity) {
  test::LogCapture log;
  const tools::CityProbes& p = probes();
  const tools::Rgb water = tools::areaColour(tools::kStackWater), park = tools::areaColour(tools::kStackPark);
  const tools::Rgb primary = tools::roadLook(tools::kPrimary).fill;
  // Each probe is looked at in the middle of the view, so later content
  // elsewhere in the city cannot move it off screen.
  const struct {
    const char* what;
    tools::Pt at;
    tools::Rgb colour;
  } cases[] = {
      {"river", p.river, water},
      // The island lies in town: the built-up area under the river shows through.
      {"island in the river (a hole)", p.riverIsland, tools::areaColour(tools::kStackUrban)},
      {"park", p.park, park},
      {"pond in the park (a hole over water)", p.pond, water},
      {"avenue", p.avenue, primary},
  };
  // POI icons and labels are placed by the collision layout, whose outcome
  // depends on the order tiles arrive in; the Central Park icon can sit on the
  // pond. This test looks at areas and roads only.
  ASSERT_TRUE(QELMap_Setting_SetShowPOI(view_, false));
  bool ok = true;
  for (const auto& c : cases) {
    ASSERT_TRUE(QELMap_MapMoveTo(view_, c.at.x, c.at.y, false));
    renderUntilSettled();
    auto got = colourAt(c.at.x, c.at.y);
    const bool match = near(got, c.colour.r, c.colour.g, c.colour.b);
    EXPECT_TRUE(match) << c.what << ": " << int(got[0]) << "," << int(got[1]) << "," << int(got[2]);
    if (!match) savePicture((std::string("ApiHost_RendersTheSampleCity_") + c.what).substr(0, 40).c_str());
    ok = ok && match;
  }
  // Every tile the views asked for is in the offline map.
  EXPECT_FALSE(log.contains("tile not found"));

  // The diagonal avenue is drawn without a break where it crosses tile edges:
  // its centre line and both sides of it.
  const double mx = (p.diagonalFrom.x + p.diagonalTo.x) / 2, my = (p.diagonalFrom.y + p.diagonalTo.y) / 2;
  ASSERT_TRUE(QELMap_MapMoveTo(view_, mx, my, false));
  renderUntilSettled();
  bool unbroken = true;
  for (double t = 0; t <= 1.0 && unbroken; t += 0.02) {
    const double x = p.diagonalFrom.x + t * (p.diagonalTo.x - p.diagonalFrom.x);
    const double y = p.diagonalFrom.y + t * (p.diagonalTo.y - p.diagonalFrom.y);
    for (double side : {-8.0, 0.0, 8.0}) {
      auto c = colourAt(x + side, y - side);
      EXPECT_TRUE(near(c, primary.r, primary.g, primary.b))
          << "diagonal at " << t << "," << side << ": " << int(c[0]) << "," << int(c[1]) << "," << int(c[2]);
      unbroken = unbroken && near(c, primary.r, primary.g, primary.b);
    }
  }
  if (!unbroken) savePicture("ApiHost_RendersTheSampleCity_diagonal");
}

// A landmark tower seen tilted from four sides: above its foot on the screen
// lies the wall that faces the camera, which shows the tower's colour unless
// it was culled away as a back face.
TEST_F(ApiHost, LandmarkTowersShowTheirWallsFromEverySide) {
  const tools::Landmark tower = tools::makeSampleCity().landmarks.at(0);  // the red one, not turned
  ASSERT_EQ(tower.model, "tower-red");
  ASSERT_EQ(tower.angle, 0.0f);
  ASSERT_TRUE(QELMap_Setting_SetShowLandmark(view_, true));
  ASSERT_TRUE(QELMap_Setting_SetShowPOI(view_, false));
  ASSERT_TRUE(QELMap_SetViewLevel(view_, 19, 0, false));
  ASSERT_TRUE(QELMap_MapMoveTo(view_, tower.at.x, tower.at.y, false));
  ASSERT_TRUE(QELMap_SetTiltAngle(view_, 50, false));
  // Each rotation looks at one wall head on: south, west, north, east.
  for (float rotation : {0.0f, 90.0f, 180.0f, 270.0f}) {
    ASSERT_TRUE(QELMap_SetRotationAngle(view_, rotation, false));
    renderUntilSettled();
    int x = 0, y = 0;
    ASSERT_TRUE(QELMap_WorldToScreen(view_, tower.at.x, tower.at.y, x, y));
    bool wall = true;
    // Above the lower buildings around the tower, below its roof.
    for (int up : {30, 40, 50}) {
      const auto c = gl_->readPixel(x, height_ - 1 - (y - up));
      const bool red = c[0] > c[1] + 50 && c[0] > c[2] + 50;
      EXPECT_TRUE(red) << "rotation " << rotation << ", " << up << " pixels above the foot: " << int(c[0]) << ","
                       << int(c[1]) << "," << int(c[2]);
      wall = wall && red;
    }
    if (!wall) savePicture(("ApiHost_LandmarkWalls_" + std::to_string(int(rotation))).c_str());
  }
}

// Tilted to the limit with the sky line in view: the sample map's sky above it
// (blue at the top, pale haze at the sky line) and its fog band under it, which
// fades from the haze into the map. Nothing in the bands is drawn black, as an
// untextured sky or fog quad would be.
TEST_F(ApiHost, TiltedViewShowsTheSkyAndTheFog) {
  constexpr float kHorizon = 60.0f, kFog = 40.0f;
  ASSERT_TRUE(QELMap_Setting_SetDensityDpi(view_, 160));  // fog heights are pixels
  ASSERT_TRUE(QELMap_Setting_SetShowPOI(view_, false));
  constexpr float kFovy = 30.0f;
  ASSERT_TRUE(QELMap_Setting_SetFovy(view_, kFovy));
  PerLevelTable horizon{}, fog{};
  horizon.fill(kHorizon);
  fog.fill(kFog);
  ASSERT_TRUE(tools::showSky(view_, horizon, fog));
  ASSERT_TRUE(QELMap_SetTiltAngle(view_, 60, false));
  renderUntilSettled();
  float tilt = 0;
  ASSERT_TRUE(QELMap_GetTiltAngle(view_, tilt));
  // The sky line's row (y down), where the view sees the horizon angle.
  const double toRad = std::acos(-1.0) / 180.0;
  const int skyLine = static_cast<int>(kHeight / 2.0 - std::tan((kHorizon - tilt) * toRad) * kHeight /
                                                           (2.0 * std::tan(kFovy / 2.0 * toRad)));
  ASSERT_GT(skyLine, 20) << "tilt " << tilt;
  ASSERT_LT(skyLine + kFog, kHeight - 20) << "tilt " << tilt;
  const int fogEnd = skyLine + static_cast<int>(kFog);
  auto at = [this](int x, int y) {
    const auto c = gl_->readPixel(x, height_ - 1 - y);
    return std::array<int, 4>{c[0], c[1], c[2], c[3]};
  };
  auto text = [](const std::array<int, 4>& c) {
    return std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]);
  };
  constexpr int kHaze[3] = {214, 228, 244};
  for (int x : {10, kWidth / 2, kWidth - 10}) {
    const auto top = at(x, 1), skyLow = at(x, skyLine - 2), fogTop = at(x, skyLine + 1);
    const auto fogLow = at(x, fogEnd - 2);
    EXPECT_GT(top[2], top[0] + 60) << "sky top at " << x << ": " << text(top);
    EXPECT_TRUE(test::near(skyLow, kHaze[0], kHaze[1], kHaze[2], 24)) << "sky at the sky line: " << text(skyLow);
    EXPECT_TRUE(test::near(fogTop, kHaze[0], kHaze[1], kHaze[2], 24)) << "fog at the sky line: " << text(fogTop);
    EXPECT_FALSE(test::near(fogLow, kHaze[0], kHaze[1], kHaze[2], 8)) << "the map under the fog: " << text(fogLow);
    for (int y = 0; y < fogEnd; y += 4) {
      const auto c = at(x, y);
      if (std::max({c[0], c[1], c[2]}) < 60) {
        ADD_FAILURE() << "black at " << x << "," << y << " (sky line at row " << skyLine << ")";
        break;
      }
    }
  }
  if (HasFailure()) savePicture("ApiHost_SkyAndFog");
}

// The sample styles by view level: minor streets are drawn only at the finer levels and
// grow wider with the level.
TEST_F(ApiHost, SampleStylesChangeWithTheLevel) {
  const tools::Pt at = probes().minorRoad;
  const tools::Rgb minor = tools::roadLook(tools::kMinor).fill;
  // At the coarse levels POI labels span hundreds of metres; this test looks at roads only.
  ASSERT_TRUE(QELMap_Setting_SetShowPOI(view_, false));
  ASSERT_TRUE(QELMap_MapMoveTo(view_, at.x, at.y, false));
  int lastWidth = 0;
  const struct {
    unsigned char level;
    bool drawn;
  } levels[] = {{12, false}, {14, false}, {16, true}, {17, true}, {18, true}, {19, true}};
  for (const auto& l : levels) {
    ASSERT_TRUE(QELMap_SetViewLevel(view_, l.level, 0, false));
    renderUntilSettled();
    int sx = -1, sy = -1;
    ASSERT_TRUE(QELMap_WorldToScreen(view_, at.x, at.y, sx, sy));
    const int row = kHeight - 1 - sy;
    auto isMinor = [&](int x) {
      auto c = gl_->readPixel(x, row);
      return near(c, minor.r, minor.g, minor.b);
    };
    EXPECT_EQ(isMinor(sx), l.drawn) << "level " << int(l.level);
    if (!l.drawn || !isMinor(sx)) continue;
    // The street runs north-south: its width is the run of its colour across the row.
    int left = sx, right = sx;
    while (left > 0 && isMinor(left - 1)) --left;
    while (right < kWidth - 1 && isMinor(right + 1)) ++right;
    const int width = right - left + 1;
    EXPECT_GT(width, lastWidth) << "level " << int(l.level);
    lastWidth = width;
  }
}

TEST_F(ApiHost, CameraMovesAndScreenConversions) {
  renderUntilSettled();
  double cx = 0, cy = 0;
  ASSERT_TRUE(QELMap_GetMapCenter(view_, cx, cy));
  EXPECT_NEAR(cx, kCentreX, 0.01);
  EXPECT_NEAR(cy, kCentreY, 0.01);

  int sx = -1, sy = -1;
  ASSERT_TRUE(QELMap_WorldToScreen(view_, kCentreX, kCentreY, sx, sy));
  EXPECT_NEAR(sx, (kWidth - 1) / 2, 1);
  EXPECT_NEAR(sy, (kHeight - 1) / 2, 1);
  double wx = 0, wy = 0;
  ASSERT_TRUE(QELMap_ScreenToWorld(view_, sx, sy, wx, wy));
  EXPECT_NEAR(wx, kCentreX, 10.0);
  EXPECT_NEAR(wy, kCentreY, 10.0);
  int ux = 1234, uy = 5678;
  EXPECT_FALSE(QELMap_WorldToScreen(view_, kCentreX + 100000, kCentreY, ux, uy));
  EXPECT_EQ(ux, 1234);
  EXPECT_EQ(uy, 5678);

  // Refused screen sizes answer false and keep the viewport.
  EXPECT_FALSE(QELMap_SetScreenSize(view_, 40000, kHeight));
  EXPECT_FALSE(QELMap_SetScreenSize(view_, 0, 0));
  ASSERT_TRUE(QELMap_WorldToScreen(view_, kCentreX, kCentreY, ux, uy));
  EXPECT_EQ(ux, sx);
  EXPECT_EQ(uy, sy);

  ASSERT_TRUE(QELMap_SetViewLevel(view_, 15, 500, false));
  unsigned char level = 0;
  unsigned int fraction = 0;
  ASSERT_TRUE(QELMap_GetViewLevel(view_, level, fraction));
  EXPECT_EQ(level, 15);
  EXPECT_EQ(fraction, 500u);
  EXPECT_FALSE(QELMap_SetViewLevel(view_, 15, 1000, false));

  ASSERT_TRUE(QELMap_SetRotationAngle(view_, 30.0f, false));
  float rotation = 0;
  ASSERT_TRUE(QELMap_GetRotationAngle(view_, rotation));
  EXPECT_NEAR(rotation, 30.0f, 0.01f);
  ASSERT_TRUE(QELMap_SetTiltAngle(view_, 10.0f, false));
  float tilt = 0;
  ASSERT_TRUE(QELMap_GetTiltAngle(view_, tilt));
  EXPECT_NEAR(tilt, 10.0f, 0.01f);

  EXPECT_FALSE(QELMap_SetMapMoveMode(view_, static_cast<MoveMode>(3)));
  ASSERT_TRUE(QELMap_SetMapMoveMode(view_, MOVE_MODE_FOLLOW));
  MoveMode mode = MOVE_MODE_FREE;
  ASSERT_TRUE(QELMap_GetMapMoveMode(view_, mode));
  EXPECT_EQ(mode, MOVE_MODE_FOLLOW);
  ASSERT_TRUE(QELMap_SetMapMoveMode(view_, MOVE_MODE_FREE));

  // An empty rectangle moves nothing.
  EXPECT_FALSE(QELMap_MoveMapToShowRectIntoER(view_, Rect<float>(10, 10, 0, 20), false));
  ASSERT_TRUE(QELMap_GetMapCenter(view_, cx, cy));
  EXPECT_NEAR(cx, kCentreX, 0.01);

  ASSERT_TRUE(QELMap_MapMoveTo(view_, kCentreX + 500, kCentreY - 250, false));
  ASSERT_TRUE(QELMap_GetMapCenter(view_, cx, cy));
  EXPECT_NEAR(cx, kCentreX + 500, 0.01);
  EXPECT_NEAR(cy, kCentreY - 250, 0.01);

  CameraOptions options;
  QELMap_GetCameraPosition(view_, options);
  EXPECT_TRUE(options.hasCenter);
  EXPECT_NEAR(options.center.x, kCentreX + 500, 0.01);
  EXPECT_TRUE(options.hasLevel);
  EXPECT_NEAR(options.level, 15.5, 0.001);
}

TEST_F(ApiHost, MapClientHearsCameraChangesAndTaps) {
  RecordingClient client;
  ASSERT_TRUE(QELMap_SetMapClient(view_, &client));
  // The tap on open water must not land on a POI label; where the labels are
  // placed depends on the order tiles arrive in.
  ASSERT_TRUE(QELMap_Setting_SetShowPOI(view_, false));
  renderUntilSettled();
  ASSERT_TRUE(QELMap_MapMoveTo(view_, kCentreX + 300, kCentreY, false));
  frame();
  {
    std::lock_guard<std::mutex> lock(client.mutex);
    ASSERT_FALSE(client.positions.empty());
    EXPECT_NEAR(client.positions.back().x, kCentreX + 300, 0.01);
  }
  // A tap on open water hits nothing; the client still hears of it.
  const tools::Pt water = probes().river;
  int sx = 0, sy = 0;
  ASSERT_TRUE(QELMap_WorldToScreen(view_, water.x, water.y, sx, sy));
  EXPECT_FALSE(QELMap_HitObject(view_, static_cast<float>(sx), static_cast<float>(sy), 0));
  {
    std::lock_guard<std::mutex> lock(client.mutex);
    ASSERT_EQ(client.hits.size(), 1u);
    EXPECT_EQ(client.hits[0].type, -1);
    EXPECT_EQ(client.hits[0].text, "지도 클릭 했음");
    EXPECT_NEAR(client.hits[0].y, water.y, 20.0);
  }
  // Without a client nothing more is heard.
  ASSERT_TRUE(QELMap_SetMapClient(view_, nullptr));
  QELMap_HitObject(view_, static_cast<float>(sx), static_cast<float>(sy), 0);
  std::lock_guard<std::mutex> lock(client.mutex);
  EXPECT_EQ(client.hits.size(), 1u);
}

// An image whose buffer is shorter than its rows, or whose rows are narrower
// than its pixels, is refused and stays with the caller.
TEST_F(ApiHost, InconsistentScreenImagesAreRefused) {
  struct Case {
    const char* name;
    uint16_t width, height;
    uint32_t stride, size;
    bool withPixels;
  } cases[] = {
      {"64x64 in 16 bytes", 64, 64, 256, 16, true},
      {"size one row short", 8, 8, 32, 32 * 7, true},
      {"stride below width x 4", 8, 8, 16, 16 * 8, true},
      {"no pixels", 8, 8, 32, 32 * 8, false},
  };
  for (const auto& c : cases) {
    auto* image = new Image;
    image->width = c.width;
    image->height = c.height;
    image->stride = c.stride;
    image->size = c.size;
    image->pixels = c.withPixels ? new uint8_t[c.size]() : nullptr;
    EXPECT_FALSE(QELScreen_Add(view_, 5, Rect<short>(0, 0, 8, 8), image)) << c.name;
    EXPECT_FALSE(QELScreen_Update(view_, 5, image)) << c.name;
    delete[] image->pixels;
    delete image;
  }
  frame();
  ASSERT_TRUE(QELScreen_Add(view_, 5, Rect<short>(0, 0, 8, 8), solidImage(8, 1, 2, 3)));
  frame();
}

// Non-finite positions and angles are refused and change nothing.
TEST_F(ApiHost, NonFiniteCameraArgumentsAreRefused) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_FALSE(QELMap_MapMoveTo(view_, nan, nan, false));
  EXPECT_FALSE(QELMap_MapMoveTo(view_, kCentreX, inf, false));
  EXPECT_FALSE(QELMap_SetRotationAngle(view_, std::numeric_limits<float>::quiet_NaN(), false));
  EXPECT_FALSE(QELMap_SetRotationAngleEx(view_, -std::numeric_limits<float>::infinity(), 0));
  frame();
  float rotation = -1;
  ASSERT_TRUE(QELMap_GetRotationAngle(view_, rotation));
  EXPECT_TRUE(std::isfinite(rotation));
  int sx = 0, sy = 0;
  EXPECT_TRUE(QELMap_WorldToScreen(view_, kCentreX, kCentreY, sx, sy));
  EXPECT_NEAR(sx, kWidth / 2, 2);
}

// Host numbers out of every range, each row on a view back at the centre with its
// default camera settings and drawn a few frames after the calls: a call refuses a
// number that is not finite where it can say so and ignores it where it returns
// nothing; a finite number of any size is clamped before it becomes an integer
// (the sanitizer build checks each conversion). Afterwards the view still answers
// with the camera it keeps.
TEST_F(ApiHost, HostNumbersOutOfRangeReachNoUndefinedConversion) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float big = std::numeric_limits<float>::max();
  CameraConfig defaults;
  ASSERT_TRUE(QELMap_Setting_GetCameraConfig(view_, defaults));
  auto level = [](double value) {
    CameraOptions o;
    o.hasLevel = true;
    o.level = value;
    return o;
  };
  auto allEntries = [](float value) {
    CameraConfig c;
    for (uint32_t i = 0; i < 25; ++i) c.setEntry(i, value);
    return c;
  };
  const struct {
    const char* name;
    std::function<void()> calls;
    bool settle;  // drawn until the tiles are built again, not just a few frames
  } rows[] = {
      {"taps that are not numbers or far off",
       [&] {
         EXPECT_FALSE(QELMap_HitObject(view_, nan, nan, 0));
         EXPECT_FALSE(QELMap_HitObject(view_, inf, 10, 0));
         EXPECT_FALSE(QELMap_HitObject(view_, 10, -inf, 1));
         EXPECT_FALSE(QELMap_HitObject(view_, 1e30f, 1e30f, 0));
         EXPECT_FALSE(QELMap_HitObject(view_, -1e30f, -1e30f, 0));
         EXPECT_FALSE(QELMap_HitObject(view_, 10, -big, 1));
       },
       false},
      {"rectangles to show far off or not numbers",
       [&] {
         QELMap_MoveMapToShowRectIntoER(view_, Rect<float>(1e30f, 1e30f, 1e30f, 1e30f), false);
         QELMap_MoveMapToShowRectIntoER(view_, Rect<float>(-big, -big, 1, 1), true);
         EXPECT_FALSE(QELMap_MoveMapToShowRectIntoER(view_, Rect<float>(nan, 0, 10, 10), false));
         EXPECT_FALSE(QELMap_MoveMapToShowRectIntoER(view_, Rect<float>(0, 0, inf, 10), false));
       },
       false},
      {"gesture previews that are not numbers",
       [&] {
         EXPECT_FALSE(QELMap_TranslateRender(view_, nan, inf, -inf, 0));
         EXPECT_FALSE(QELMap_ScaleRender(view_, nan, 0, 0));
         EXPECT_FALSE(QELMap_RotateRender(view_, inf, 0, 0));
         EXPECT_FALSE(QELMap_TiltRender(view_, -inf));
         EXPECT_FALSE(QELMap_InitRenderValues(view_, nan, nan, nan));
       },
       false},
      {"gesture previews of any size",
       [&] {
         EXPECT_TRUE(QELMap_TranslateRender(view_, 1e30f, -1e30f, big, -big));
         EXPECT_TRUE(QELMap_ScaleRender(view_, 1e-30f, big, -big));
         EXPECT_TRUE(QELMap_RotateRender(view_, big, -big, 1e30f));
         EXPECT_TRUE(QELMap_TiltRender(view_, -1e30f));
         QELMap_RenderScene(view_);
         EXPECT_TRUE(QELMap_InitRenderValues(view_, big, -1e30f, 1e30f));
       },
       false},
      {"camera moves that are not numbers",
       [&] {
         QELMap_MoveCamera(view_, level(std::nan("")));
         CameraOptions o;
         o.hasCenter = true;
         o.center = {std::numeric_limits<double>::infinity(), kCentreY};
         QELMap_MoveCamera(view_, o);
         o = CameraOptions();
         o.hasRotation = o.hasTilt = true;
         o.rotation = nan;
         o.tilt = inf;
         QELMap_MoveCamera(view_, o);
         QELMap_AnimateCamera(view_, level(-std::numeric_limits<double>::infinity()), 300, nullptr, nullptr, nullptr,
                              nullptr);
       },
       false},
      {"camera moves of any size",
       [&] {
         QELMap_MoveCamera(view_, level(1e300));
         QELMap_RenderScene(view_);
         QELMap_MoveCamera(view_, level(-1e300));
         CameraOptions o = level(4e9);
         o.hasRotation = o.hasTilt = true;
         o.rotation = big;
         o.tilt = -big;
         QELMap_AnimateCamera(view_, o, 300, nullptr, nullptr, nullptr, nullptr);
       },
       false},
      {"tilt limits out of range, then a tilt",
       [&] {
         EXPECT_TRUE(QELMap_Setting_SetCameraConfig(view_, allEntries(-1e30f)));
         EXPECT_TRUE(QELMap_SetTiltAngle(view_, 60, false));
         QELMap_RenderScene(view_);
         EXPECT_TRUE(QELMap_Setting_SetCameraConfig(view_, allEntries(big)));
         EXPECT_TRUE(QELMap_SetTiltAngle(view_, 1e30f, false));
         QELMap_RenderScene(view_);
         EXPECT_FALSE(QELMap_Setting_SetCameraConfig(view_, allEntries(nan)));
         EXPECT_FALSE(QELMap_SetTiltAngle(view_, nan, false));
       },
       false},
      {"sky tables out of range, then a tilt",
       [&] {
         for (const float value : {-1e30f, big, nan}) {
           SkyBoxConfig sky;
           sky.setVisible(true);
           for (uint32_t t = 0; t < SkyBoxConfig::kTableCount; ++t) sky.table(SkyBoxConfig::Table(t))->fill(value);
           QELMap_Setting_SetSkyboxConfig(view_, sky);
           EXPECT_TRUE(QELMap_SetTiltAngle(view_, 60, false));
           QELMap_RenderScene(view_);
         }
         QELMap_Setting_SetSkyboxConfig(view_, SkyBoxConfig());
       },
       false},
      {"building heights out of range",
       [&] {
         EXPECT_FALSE(QELMap_Setting_SetBuildingHeight(view_, inf));
         EXPECT_FALSE(QELMap_Setting_SetBuildingHeight(view_, nan));
         EXPECT_TRUE(QELMap_Setting_SetBuildingHeight(view_, big));
       },
       true},
      {"centres at the ends of the doubles",
       [&] {
         EXPECT_TRUE(QELMap_MapMoveTo(view_, 1e300, -1e300, false));
         QELMap_RenderScene(view_);
         EXPECT_TRUE(QELMap_MapMoveTo(view_, -1e300, 1e300, false));
         QELMap_RenderScene(view_);
         EXPECT_FALSE(QELMap_SetMapCenterAndScale(view_, 1.0f, std::nan(""), kCentreY, false));
         EXPECT_TRUE(QELMap_SetMapCenterAndScale(view_, big, 1e300, 1e300, false));
       },
       false},
      {"other camera and view calls with numbers out of range",
       [&] {
         const double dnan = std::nan(""), dinf = std::numeric_limits<double>::infinity();
         QELMap_DrawMBRAll(view_, 0, 0, kWidth, kHeight, dnan, 0, 1, 1, false);
         QELMap_DrawMBRAll(view_, 0, 0, kWidth, kHeight, -1e300, -1e300, 1e300, 1e300, false);
         QELMap_DrawMBRAll(view_, 0, 0, kWidth, kHeight, kCentreX, kCentreY, kCentreX, dinf, true);
         CameraOptions fit;
         QELMap_GetCameraPositionForBounds(view_, 0, 0, kWidth, kHeight, -1e300, -1e300, 1e300, 1e300, big, nan, fit);
         QELMap_ShowCalloutPopup(view_, 1, 2, 1e300, dnan, "far");
         QELMap_ShowCalloutPopup(view_, 1, 3, -1e300, 1e300, "far");
         EXPECT_FALSE(QELMap_StartRouteTileDownload(view_, {{kCentreX, kCentreY}, {dinf, kCentreY}}));
         QELMap_StartRouteTileDownload(view_, {{kCentreX, kCentreY}, {kCentreX, 1e300}});
         QELMap_StopRouteTileDownload(view_);
         QELMap_SetCctvScale(view_, nan);
         QELMap_SetAccidentInfoScale(view_, big);
         QELMap_Setting_SetFovy(view_, nan);
         QELMap_RenderScene(view_);
         QELMap_Setting_SetFovy(view_, -1e30f);
         QELMap_RenderScene(view_);
         QELMap_Setting_SetFovy(view_, 1e30f);
         QELMap_RenderScene(view_);
         QELMap_Setting_SetFovy(view_, -1.0f);
         QELMap_Setting_SetMapValidArea(view_, Rect<double>(dnan, 0, 1e300, dinf));
         QELMap_Setting_SetPOICollisionMargin(view_, nan);
         QELMap_Setting_SetPOICaptionScale(view_, big);
         QELMap_Setting_SetPOIIconScale(view_, -1e30f);
         QELMap_RenderScene(view_);
         QELMap_Setting_SetPOICaptionScale(view_, 1.0f);
         QELMap_Setting_SetPOIIconScale(view_, 1.0f);
         QELMap_Setting_SetPOICollisionMargin(view_, 0.0f);
         QELLocationData here;
         here.x = 1e300;
         here.y = dnan;
         here.bearing = inf;
         ASSERT_TRUE(QELMap_SetMapMoveMode(view_, MOVE_MODE_FOLLOW_BEARING));
         QELMap_UpdateLocation(view_, here);
         QELMap_RenderScene(view_);
         here.x = -1e300;
         here.y = 1e300;
         here.bearing = -big;
         QELMap_UpdateLocation(view_, here);
         QELMap_RenderScene(view_);
         ASSERT_TRUE(QELMap_SetMapMoveMode(view_, MOVE_MODE_FREE));
         QELMap_UpdateLocation(view_, QELLocationData{});
       },
       false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(QELMap_Setting_SetCameraConfig(view_, defaults));
    ASSERT_TRUE(QELMap_Setting_SetBuildingHeight(view_, 1.0f));
    ASSERT_TRUE(QELMap_SetTiltAngle(view_, 0, false));
    ASSERT_TRUE(QELMap_SetRotationAngle(view_, 0, false));
    ASSERT_TRUE(QELMap_SetViewLevel(view_, 16, 0, false));
    ASSERT_TRUE(QELMap_MapMoveTo(view_, kCentreX, kCentreY, false));
    ASSERT_TRUE(QELMap_RemoveCalloutPopup(view_, true));
    frame();
    row.calls();
    if (row.settle) {
      renderUntilSettled();
    } else {
      for (int i = 0; i < 3; ++i) frame();
    }
    CameraOptions camera;
    QELMap_GetCameraPosition(view_, camera);
    EXPECT_TRUE(std::isfinite(camera.center.x) && std::isfinite(camera.center.y));
    EXPECT_TRUE(std::isfinite(camera.level) && std::isfinite(camera.rotation) && std::isfinite(camera.tilt));
    EXPECT_GE(camera.tilt, 0.0f);
    EXPECT_LE(camera.tilt, 90.0f);
  }
}

// Points far outside the view project to billions of pixels or to no number
// at all; each answers false with the outputs untouched, also when tilted.
// A location whose bearing is not a number still moves a following view; the
// view keeps turning to the last good bearing.
TEST_F(ApiHost, LocationWithABadBearingKeepsItsPosition) {
  const float badBearings[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity()};
  ASSERT_TRUE(QELMap_SetMapMoveMode(view_, MOVE_MODE_FOLLOW_BEARING));
  double step = 0;
  for (const float bad : badBearings) {
    SCOPED_TRACE(bad);
    step += 100;
    QELLocationData here;
    here.x = kCentreX - step;
    here.y = kCentreY;
    here.bearing = 30.0f;
    ASSERT_TRUE(QELMap_UpdateLocation(view_, here));
    frame();
    float goodRotation = 0;
    ASSERT_TRUE(QELMap_GetRotationAngle(view_, goodRotation));
    here.x = kCentreX + step;
    here.y = kCentreY - step;
    here.bearing = bad;
    EXPECT_TRUE(QELMap_UpdateLocation(view_, here));
    frame();
    double cx = 0, cy = 0;
    ASSERT_TRUE(QELMap_GetMapCenter(view_, cx, cy));
    EXPECT_NEAR(cx, kCentreX + step, 0.01);
    EXPECT_NEAR(cy, kCentreY - step, 0.01);
    float rotation = 0;
    ASSERT_TRUE(QELMap_GetRotationAngle(view_, rotation));
    EXPECT_NEAR(rotation, goodRotation, 0.01f);
  }
  ASSERT_TRUE(QELMap_SetMapMoveMode(view_, MOVE_MODE_FREE));
}

TEST_F(ApiHost, FarWorldPointsAreOffTheScreen) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double x, y;
  } far[] = {{kCentreX + 3e9, kCentreY},  {kCentreX - 2.6e11, kCentreY}, {kCentreX, kCentreY + 1e12},
             {kCentreX, kCentreY - 5e10}, {kCentreX + 1e15, kCentreY - 1e15}, {1e300, -1e300},
             {nan, kCentreY},             {kCentreX, nan}};
  for (float tilt : {0.0f, 60.0f}) {
    ASSERT_TRUE(QELMap_SetTiltAngle(view_, tilt, false));
    frame();
    int sx = 0, sy = 0;
    ASSERT_TRUE(QELMap_WorldToScreen(view_, kCentreX, kCentreY, sx, sy)) << tilt;
    for (const auto& p : far) {
      int ux = 1234, uy = 5678;
      EXPECT_FALSE(QELMap_WorldToScreen(view_, p.x, p.y, ux, uy)) << p.x << " " << p.y << " tilt " << tilt;
      EXPECT_EQ(ux, 1234);
      EXPECT_EQ(uy, 5678);
    }
  }
}

// A view left alive at QEL_Destroy is still freed by its own destroy call.
TEST_F(ApiHost, ViewOutlivesTheEngine) {
  EXPECT_TRUE(QEL_Destroy());
  EXPECT_FALSE(QEL_IsInit());
  void* const gone = view_;
  view_ = nullptr;
  EXPECT_TRUE(QELMap_DestroyView(gone));
  EXPECT_FALSE(QELMap_DestroyView(gone));  // only compared, never touched again
}

TEST_F(ApiHost, ScreenOverlayAndDebugOverlay) {
  renderUntilSettled();
  const auto probe = [&] {
    frame();
    return gl_->readPixel(20, kHeight - 1 - 20);
  };
  ASSERT_TRUE(QELScreen_Add(view_, 7, Rect<short>(10, 10, 24, 24), solidImage(8, 255, 0, 0)));
  EXPECT_TRUE(near(probe(), 255, 0, 0));
  // The same id again replaces the item (the first image is freed).
  ASSERT_TRUE(QELScreen_Add(view_, 7, Rect<short>(10, 10, 24, 24), solidImage(8, 0, 0, 255)));
  EXPECT_TRUE(near(probe(), 0, 0, 255));
  ASSERT_TRUE(QELScreen_Update(view_, 7, solidImage(8, 0, 255, 0)));
  EXPECT_TRUE(near(probe(), 0, 255, 0));
  ASSERT_TRUE(QELScreen_SetVisible(view_, 7, false));
  auto hidden = probe();
  EXPECT_FALSE(near(hidden, 0, 255, 0));
  ASSERT_TRUE(QELScreen_SetVisible(view_, 7, true));
  ASSERT_TRUE(QELScreen_Update(view_, 7, Rect<short>(100, 100, 24, 24)));
  EXPECT_TRUE(near(probe(), hidden[0], hidden[1], hidden[2]));
  // An image for an id that no item has is freed, not kept.
  EXPECT_TRUE(QELScreen_Update(view_, 99, solidImage(4, 1, 2, 3)));
  EXPECT_TRUE(QELScreen_SetTouchable(view_, 99, true));
  EXPECT_TRUE(QELScreen_Remove(view_, 7));
  EXPECT_TRUE(QELScreen_RemoveAll(view_));

  EXPECT_TRUE(QELMap_MMRenderer_AddMMData(view_, MMR_Point{}, MMR_Point{}));  // off: nothing added
  ASSERT_TRUE(QELMap_MMRenderer_SetDrawMMStatus(view_, true));
  MMR_Point a, b;
  a.pos = {kCentreX, kCentreY};
  b.pos = {kCentreX + 50, kCentreY + 50};
  a.valid = b.valid = 1;
  EXPECT_TRUE(QELMap_MMRenderer_AddMMData(view_, a, b));
  const double vertices[] = {kCentreX, kCentreY, kCentreX + 100, kCentreY};
  MMR_Link link;
  link.id = 3;
  link.vertices = vertices;
  link.vertexCount = 2;
  MMR_Network network;
  network.id = 1;
  network.links = &link;
  network.linkCount = 1;
  EXPECT_TRUE(QELMap_MMRenderer_AddNetworkData(view_, network));
  EXPECT_TRUE(QELMap_MMRenderer_UpdateLinkColor(view_, 1, 3, 2));
  EXPECT_TRUE(QELMap_MMRenderer_UpdateLinkColor(view_, 1, 404, 2));
  MMR_Rect rect;
  rect.rect = Rect<double>(kCentreX, kCentreY, 100, 100);
  rect.valid = 1;
  EXPECT_TRUE(QELMap_MMRenderer_AddRectData(view_, rect));
  frame();
  EXPECT_TRUE(QELMap_MMRenderer_ClearRectData(view_));
  EXPECT_TRUE(QELMap_MMRenderer_ClearMMData(view_));
  EXPECT_TRUE(QELMap_MMRenderer_RemoveNetworkData(view_, 1));
  EXPECT_TRUE(QELMap_MMRenderer_SetDrawMMStatus(view_, false));
}


// The POIs the last frame kept shown.
std::vector<const POIObjectData*> shownPois(void* view) {
  std::vector<const POIObjectData*> shown;
  auto* map = static_cast<Interface_map*>(view);
  LayerManager* layers = map && map->getEngine() ? map->getEngine()->getLayerManager() : nullptr;
  if (!layers) return shown;
  for (const POIObjectData* p : layers->getPOILabels()) shown.push_back(p);
  return shown;
}

// The street of shops at levels where their labels collide and where they
// fit: the labels that stay shown never overlap one another, every kept POI
// draws its Hangul text (dark glyph pixels with their white halo), and at the
// coarser level fewer of them stay.
TEST_F(ApiHost, PoiLabelsNeverOverlapAndShowTheirText) {
  const tools::Pt at = probes().shops;
  size_t shownAt[2] = {0, 0};
  const unsigned char levels[2] = {15, 18};
  for (int l = 0; l < 2; ++l) {
    ASSERT_TRUE(QELMap_SetViewLevel(view_, levels[l], 0, false));
    ASSERT_TRUE(QELMap_MapMoveTo(view_, at.x, at.y, false));
    renderUntilSettled();
    std::vector<const POIObjectData*> shown = shownPois(view_);
    // The drawn elements of each POI: not fading out and not faded away.
    std::vector<std::pair<const POIObjectData*, ScreenBounds>> boxes;
    size_t drawn = 0;
    for (const POIObjectData* p : shown) {
      const size_t before = boxes.size();
      if (p->label && !p->label->fadingOut && p->label->fade > 0.0f) boxes.push_back({p, p->label->getBounds()});
      if (p->icon && !p->icon->fadingOut && p->icon->fade > 0.0f) boxes.push_back({p, p->icon->getBounds()});
      if (boxes.size() > before) ++drawn;
    }
    shownAt[l] = drawn;
    ASSERT_FALSE(boxes.empty()) << "level " << int(levels[l]);
    bool apart = true;
    for (size_t i = 0; i < boxes.size(); ++i) {
      for (size_t j = i + 1; j < boxes.size(); ++j) {
        if (boxes[i].first == boxes[j].first) continue;
        // More than a touching edge in common.
        const bool hit = boxesOverlap(boxes[i].second, boxes[j].second, -0.5f);
        EXPECT_FALSE(hit) << boxes[i].first->getName() << " / " << boxes[j].first->getName() << " at level "
                          << int(levels[l]);
        apart = apart && !hit;
      }
    }
    int withText = 0;
    for (const POIObjectData* p : shown) {
      if (!p->label || p->label->vertices.size() < 4) continue;
      const ScreenBounds b = p->label->getBounds();
      int dark = 0, halo = 0;
      for (int y = std::max(0, int(b.minY)); y <= std::min(kHeight - 1, int(b.maxY)); ++y) {
        for (int x = std::max(0, int(b.minX)); x <= std::min(kWidth - 1, int(b.maxX)); ++x) {
          const auto c = gl_->readPixel(x, kHeight - 1 - y);
          if (c[0] < 90 && c[1] < 90 && c[2] < 90) ++dark;
          if (c[0] > 245 && c[1] > 245 && c[2] > 245) ++halo;
        }
      }
      if (dark > 15 && halo > 15) ++withText;
    }
    EXPECT_GT(withText, 0) << "level " << int(levels[l]);
    if (!apart || withText == 0) savePicture(levels[l] == 15 ? "ApiHost_PoiLabels_15" : "ApiHost_PoiLabels_18");
  }
  EXPECT_LT(shownAt[0], 13u);  // at level 15 most of the street yields
  EXPECT_GT(shownAt[1], shownAt[0]);
}

// Every POI the last frame laid out, drawn or not.
std::vector<const POIObjectData*> laidOutPois(void* view) {
  std::vector<const POIObjectData*> all;
  auto* map = static_cast<Interface_map*>(view);
  LayerManager* layers = map && map->getEngine() ? map->getEngine()->getLayerManager() : nullptr;
  if (!layers) return all;
  for (ServiceLayerStackData* stack : layers->getRenderStacks()) {
    if (const auto* poi = dynamic_cast<const ServiceLayerStackPOI*>(stack))
      all.insert(all.end(), poi->candidates.begin(), poi->candidates.end());
  }
  return all;
}

// What a settled view shows of one POI: its drawn elements and its label's placement.
struct ShownPoi {
  std::string name;
  bool icon = false;
  bool label = false;
  int32_t placement = -1;
};

std::string describe(const std::vector<ShownPoi>& shown) {
  std::string text;
  for (const ShownPoi& p : shown)
    text += p.name + (p.icon ? " icon" : "") + (p.label ? " label@" + std::to_string(p.placement) : "") + "; ";
  return text;
}

// The centre of the city, dense with POIs of several tiles and of the custom layer
// whose labels collide and try their other placements, drawn on the engine clock
// with frames paced fast, slow (each frame longer than a fade and than a second)
// and unevenly, each time on a newly started engine and with one more long frame
// after the engine stopped asking for frames, as a host draws its last picture.
// Every pace settles on the same labels and the same picture, and no two drawn
// elements of different POIs overlap.
TEST_F(ApiHost, PoiLabelsSettleTheSameWhateverTheFramePace) {
  struct Pace {
    const char* name;
    std::vector<double> stepsMs;
  };
  const Pace paces[] = {{"fast", {16.0}}, {"slow", {1100.0}}, {"uneven", {3.0, 700.0, 40.0, 1300.0, 250.0, 520.0}}};
  test::TestClock clock(100000.0);
  std::string firstShown;
  std::vector<uint8_t> firstPicture;
  for (const Pace& pace : paces) {
    SCOPED_TRACE(pace.name);
    if (&pace != &paces[0]) {
      ASSERT_TRUE(QELMap_DestroyView(view_));
      view_ = nullptr;
      ASSERT_TRUE(QEL_Destroy());
      tools::deactivateConfiguration();
      ASSERT_NO_FATAL_FAILURE(startEngineWithView(16, kCentreX, kCentreY));
    }
    size_t step = 0;
    auto pacedFrame = [&] {
      clock.advance(pace.stepsMs[step++ % pace.stepsMs.size()]);
      frame();
    };
    pacedFrame();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(test::kSettleLimitSeconds);
    while (std::chrono::steady_clock::now() < end && frames_.waitFor(test::kSettledQuietMs)) pacedFrame();
    clock.advance(2000.0);
    frame();

    std::vector<ShownPoi> shown;
    std::vector<std::pair<const POIObjectData*, ScreenBounds>> boxes;
    for (const POIObjectData* p : laidOutPois(view_)) {
      const bool icon = p->isReady() && p->icon && p->icon->fade > 0.0f;
      const bool label = p->isReady() && p->label && p->label->fade > 0.0f;
      if (icon) boxes.push_back({p, p->icon->getBounds()});
      if (label) boxes.push_back({p, p->label->getBounds()});
      if (icon || label) shown.push_back({p->getName(), icon, label, label ? p->label->getPlacementIndex() : -1});
    }
    ASSERT_GT(shown.size(), 5u);
    for (size_t i = 0; i < boxes.size(); ++i) {
      for (size_t j = i + 1; j < boxes.size(); ++j) {
        if (boxes[i].first == boxes[j].first) continue;
        EXPECT_FALSE(boxesOverlap(boxes[i].second, boxes[j].second, -0.5f))
            << boxes[i].first->getName() << " / " << boxes[j].first->getName();
      }
    }
    std::sort(shown.begin(), shown.end(), [](const ShownPoi& a, const ShownPoi& b) { return a.name < b.name; });
    const Surface surface = gl_->readFramebuffer();
    std::vector<uint8_t> picture;
    for (int y = 0; y < surface.height; ++y)
      picture.insert(picture.end(), surface.pixels + y * surface.pitch,
                     surface.pixels + y * surface.pitch + surface.width * 4);
    if (&pace == &paces[0]) {
      firstShown = describe(shown);
      firstPicture = picture;
      continue;
    }
    EXPECT_EQ(describe(shown), firstShown) << "the " << pace.name << " pace against the " << paces[0].name << " one";
    size_t differing = 0;
    for (size_t i = 0; i + 3 < picture.size() && picture.size() == firstPicture.size(); i += 4)
      differing += !std::equal(&picture[i], &picture[i] + 4, &firstPicture[i]);
    EXPECT_EQ(picture.size(), firstPicture.size());
    EXPECT_EQ(differing, 0u) << "pixels differ from the " << paces[0].name << " pace";
    if (differing != 0 || describe(shown) != firstShown)
      savePicture((std::string("ApiHost_PoiLabelsPace_") + pace.name).c_str());
  }
}

// The custom POI layer that ships with the sample map (a table, not tiles):
// its charging stations are shown with their own icon where the table puts them.
TEST_F(ApiHost, PackagedCustomLayerShowsItsPois) {
  const std::vector<tools::Poi> chargers = tools::makeSampleCity().customPois;
  ASSERT_FALSE(chargers.empty());
  const tools::Poi& charger = chargers.front();
  ASSERT_TRUE(QELMap_SetViewLevel(view_, 17, 0, false));
  ASSERT_TRUE(QELMap_MapMoveTo(view_, charger.x, charger.y, false));
  renderUntilSettled();
  const POIObjectData* found = nullptr;
  for (const POIObjectData* p : shownPois(view_))
    if (p->poiId == 9001) found = p;
  ASSERT_NE(found, nullptr) << "the first charging station is not shown";
  EXPECT_NEAR(found->getPosition().x, charger.x, 0.5);
  EXPECT_NEAR(found->getPosition().y, charger.y, 0.5);
  // The charger icon is a yellow disc centred on its point.
  const auto c = colourAt(charger.x, charger.y);
  EXPECT_TRUE(near(c, 250, 200, 0)) << int(c[0]) << "," << int(c[1]) << "," << int(c[2]);
  if (!near(c, 250, 200, 0)) savePicture("ApiHost_CustomLayer");
}

// Labels fade in over 500 ms of the engine clock, whatever the frame rate.
TEST_F(ApiHost, PoiLabelsFadeInOnTheEngineClock) {
  test::TestClock clock(100000.0);
  const tools::Pt at = probes().shops;
  ASSERT_TRUE(QELMap_SetViewLevel(view_, 18, 0, false));
  ASSERT_TRUE(QELMap_MapMoveTo(view_, at.x, at.y, false));
  // The POIs come in with their tiles and fade in from 0 once their texts are rendered.
  std::vector<float> fades;
  const POIObjectData* watched = nullptr;
  for (int i = 0; i < 600 && fades.size() < 8; ++i) {
    clock.advance(100.0);
    frame();
    const std::vector<const POIObjectData*> shown = shownPois(view_);
    // Tiles that arrive later re-run the collision layout, which may take the
    // watched label away or start it again: then watch a label that is fading in now.
    if (watched && (std::find(shown.begin(), shown.end(), watched) == shown.end() || watched->label->fadingOut ||
                    watched->label->fade < fades.back())) {
      watched = nullptr;
      fades.clear();
    }
    if (!watched) {
      for (const POIObjectData* p : shown) {
        if (p->isReady() && p->label && !p->label->fadingOut && p->label->fade > 0.0f && p->label->fade < 1.0f)
          watched = p;
      }
      if (!watched) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
    }
    fades.push_back(watched->label->fade);
  }
  ASSERT_GE(fades.size(), 6u);
  // 100 ms frames step the fade by 0.2 until it is whole.
  for (size_t i = 1; i < fades.size(); ++i) {
    const float expected = std::min(1.0f, fades[i - 1] + 0.2f);
    EXPECT_NEAR(fades[i], expected, 1e-4) << i;
  }
  EXPECT_EQ(fades.back(), 1.0f);
}

}  // namespace
}  // namespace qel

namespace qel {
namespace {

std::string textOf(const std::map<std::string, PropertyValue>& properties, const char* key) {
  auto it = properties.find(key);
  if (it == properties.end()) return "<none>";
  const std::string* s = std::get_if<std::string>(&it->second);
  return s ? *s : "<not a string>";
}

bool contains(const ScreenBounds& b, float x, float y) {
  return b.minX <= x && x <= b.maxX && b.minY <= y && y <= b.maxY;
}

// Taps through the view on the POIs the last frame shows. Each shown POI's
// box (as getPOIScreenBounds gives it) holds its world-to-screen point; a tap
// inside the box and clear of the others reports that POI with its name, its
// "pkey" and its stack code, as a record of type -1. A tap at any sample POI's
// point reports a shown POI whose box holds the point, or the bare map. The
// point mirrored top to bottom, clear of every box, hits nothing.
TEST_F(ApiHost, TapsOnPoisReportThePoiUnderTheTap) {
  RecordingClient client;
  client.openPopups = false;  // no popup may take a later tap
  ASSERT_TRUE(QELMap_SetMapClient(view_, &client));
  renderUntilSettled();
  MapViewEngine* engine = static_cast<Interface_map*>(view_)->getEngine();
  ASSERT_NE(engine, nullptr);
  const tools::SampleCity city = tools::makeSampleCity();

  struct Shown {
    const POIObjectData* poi;
    ScreenBounds box;
  };
  std::vector<Shown> shown;
  for (const POIObjectData* p : shownPois(view_)) {
    if (!p->isReady() || !p->isShown() || !p->flag) continue;
    const ScreenBounds box = engine->getPOIScreenBounds(static_cast<int32_t>(p->poiId));
    const ScreenBounds own = p->getScreenRect();
    EXPECT_TRUE(box.minX == own.minX && box.maxX == own.maxX && box.minY == own.minY && box.maxY == own.maxY)
        << p->getName();
    shown.push_back({p, box});
  }
  ASSERT_GE(shown.size(), 3u) << "the sample centre shows several POIs";

  // What a tap at (x, y) reported: the hit's text, or "" for the bare map.
  auto tap = [&](float x, float y, RecordingClient::Hit* out) {
    const size_t before = client.hits.size();
    const bool hit = QELMap_HitObject(view_, x, y, 0);
    std::lock_guard<std::mutex> lock(client.mutex);
    EXPECT_EQ(client.hits.size(), before + 1) << "one report per tap at " << x << "," << y;
    if (client.hits.size() != before + 1) return false;
    *out = client.hits.back();
    EXPECT_EQ(out->type, -1);
    return hit;
  };
  auto clearOfOthers = [&](const Shown& s, float x, float y) {
    for (const Shown& o : shown) {
      if (o.poi != s.poi && contains(o.box, x, y)) return false;
    }
    return true;
  };
  auto clearOfAll = [&](float x, float y) {
    for (const Shown& o : shown) {
      if (contains(o.box, x, y)) return false;
    }
    return true;
  };

  int tappedOwnBox = 0, tappedMirror = 0;
  for (const Shown& s : shown) {
    const POIObjectData* p = s.poi;
    // The city's own POIs carry "pkey" P<id>; those of other layers (the
    // charging stations) are known by their own name.
    const std::string id = std::to_string(p->poiId);
    const bool cityPoi = p->poiId >= 1 && p->poiId <= city.pois.size() && p->getPkey() == "P" + id;
    const std::string expectedName =
        cityPoi ? city.pois[p->poiId - 1].name + city.pois[p->poiId - 1].latin : p->getName();
    int wx = 0, wy = 0;
    ASSERT_TRUE(QELMap_WorldToScreen(view_, p->position.x, p->position.y, wx, wy));
    if (p->icon && wx > 0 && wy > 0 && wx < kWidth - 1 && wy < kHeight - 1) {
      EXPECT_TRUE(contains(p->icon->getBounds(), wx, wy)) << p->getName() << " drawn away from its point";
    }
    // Its world-to-screen point first, else any point of the box clear of the others.
    float tx = -1, ty = -1;
    if (contains(s.box, wx, wy) && clearOfOthers(s, wx, wy)) {
      tx = float(wx), ty = float(wy);
    } else {
      for (float y = std::max(0.0f, s.box.minY + 1); y < std::min(float(kHeight), s.box.maxY) && tx < 0; y += 2) {
        for (float x = std::max(0.0f, s.box.minX + 1); x < std::min(float(kWidth), s.box.maxX); x += 2) {
          if (clearOfOthers(s, x, y)) {
            tx = x, ty = y;
            break;
          }
        }
      }
    }
    if (tx < 0) continue;
    RecordingClient::Hit hit;
    EXPECT_TRUE(tap(tx, ty, &hit)) << p->getName() << " at " << tx << "," << ty;
    EXPECT_EQ(hit.text, expectedName) << "tap at " << tx << "," << ty;
    EXPECT_EQ(textOf(hit.properties, "pkey"), p->getPkey().empty() ? "<none>" : p->getPkey()) << hit.text;
    if (cityPoi) {
      EXPECT_NE(textOf(hit.properties, "stackCode"), "<none>") << hit.text;
    }
    EXPECT_DOUBLE_EQ(hit.x, p->position.x);
    EXPECT_DOUBLE_EQ(hit.y, p->position.y);
    ++tappedOwnBox;
    // Mirrored top to bottom: a hit there would mean boxes kept with y upward.
    const float my = float(kHeight - 1) - ty;
    if (std::fabs(my - ty) > 4 && clearOfAll(tx, my)) {
      EXPECT_FALSE(tap(tx, my, &hit)) << "mirror of " << p->getName() << " hit " << hit.text;
      EXPECT_EQ(hit.text, "지도 클릭 했음");
      ++tappedMirror;
    }
  }
  EXPECT_GE(tappedOwnBox, 3);
  EXPECT_GE(tappedMirror, 1);

  // Every sample POI's own point: a hidden POI's point reports the shown POI
  // whose box covers it, or the bare map.
  for (const tools::Poi& poi : city.pois) {
    int sx = 0, sy = 0;
    if (!QELMap_WorldToScreen(view_, poi.x, poi.y, sx, sy) || sx <= 0 || sy <= 0 || sx >= kWidth || sy >= kHeight)
      continue;
    RecordingClient::Hit hit;
    const bool picked = tap(float(sx), float(sy), &hit);
    if (clearOfAll(float(sx), float(sy))) {
      EXPECT_FALSE(picked) << poi.latin << " at " << sx << "," << sy << " reported " << hit.text;
      continue;
    }
    ASSERT_TRUE(picked) << poi.latin;
    bool covering = false;
    for (const Shown& s : shown) covering = covering || (s.poi->getName() == hit.text && contains(s.box, sx, sy));
    EXPECT_TRUE(covering) << poi.latin << " at " << sx << "," << sy << " reported " << hit.text;
  }
}

}  // namespace
}  // namespace qel

namespace qel {
namespace {

// The sample road whose name is drawn along it.
tools::Road namedRoad(const std::string& name) {
  for (const tools::Road& r : tools::makeSampleCity().roads) {
    if (r.nameAlong && r.name == name) return r;
  }
  ADD_FAILURE() << "no named road " << name;
  return tools::Road{};
}

// The route's road-name lines are drawn with the road network lines, in the
// road-name stacks' tile units, only while road names on the route are on.
TEST_F(ApiHost, RouteRoadNameLinesFollowTheirSwitch) {
  const tools::Road crescent = namedRoad("초승길");
  ASSERT_FALSE(crescent.points.empty());
  const tools::Pt middle = crescent.points[crescent.points.size() / 2];
  ASSERT_TRUE(QELMap_MapMoveTo(view_, middle.x, middle.y, false));
  ASSERT_TRUE(QELMap_Setting_SetShowPOI(view_, false));
  ASSERT_TRUE(QELMap_Setting_SetShowRoadNetworkLine(view_, true));
  renderUntilSettled();
  MapEngineContext* context = static_cast<Interface_map*>(view_)->getEngine()->getEngineContext();
  RouteRoadNames* route = context ? context->getRouteRoadNames() : nullptr;
  ASSERT_NE(route, nullptr);
  EXPECT_TRUE(route->vertices.empty());
  // Nine rows across every tile, in magenta.
  for (int k = 0; k <= 8; ++k) {
    const float y = float(k * 2048);
    route->vertices.push_back({0.0f, y});
    route->vertices.push_back({16383.0f, y});
    route->colours.push_back({1.0f, 0.0f, 1.0f, 1.0f});
    route->colours.push_back({1.0f, 0.0f, 1.0f, 1.0f});
  }
  // Rows of the picture holding a run of magenta (blended at 0.7) pixels.
  auto magentaRows = [&] {
    int rows = 0;
    for (int y = 0; y < kHeight; ++y) {
      int run = 0, longest = 0;
      for (int x = 0; x < kWidth; ++x) {
        const auto c = gl_->readPixel(x, y);
        run = (c[0] > 170 && c[1] < 90 && c[2] > 170) ? run + 1 : 0;
        longest = std::max(longest, run);
      }
      if (longest >= 40) ++rows;
    }
    return rows;
  };
  const struct {
    bool onRoute;
    bool drawn;
  } cases[] = {{false, false}, {true, true}, {false, false}};
  for (const auto& c : cases) {
    ASSERT_TRUE(QELMap_Setting_SetShowRoadNameOnRoute(view_, c.onRoute));
    frame();
    const int rows = magentaRows();
    if (c.drawn) {
      EXPECT_GE(rows, 10) << "on route " << c.onRoute;
    } else {
      EXPECT_EQ(rows, 0) << "on route " << c.onRoute;
    }
  }
}

}  // namespace
}  // namespace qel

namespace qel {
namespace {

// The road names the last frame placed that are drawn (not fading out).
std::vector<const RoadNameObjectData*> drawnRoadNames(void* view) {
  std::vector<const RoadNameObjectData*> drawn;
  LayerManager* layers = static_cast<Interface_map*>(view)->getEngine()->getLayerManager();
  for (const RoadNameObjectData* r : layers->getRoadNameLabels()) {
    if (r->label && !r->label->fadingOut && r->label->fade > 0.0f) drawn.push_back(r);
  }
  return drawn;
}

// Distance from a screen point to a polyline of screen points.
float distanceToLine(const std::vector<Vector2<float>>& line, float x, float y) {
  float best = 1e9f;
  for (size_t i = 0; i + 1 < line.size(); ++i) {
    const float ax = line[i].x, ay = line[i].y, dx = line[i + 1].x - ax, dy = line[i + 1].y - ay;
    const float len2 = dx * dx + dy * dy;
    float t = len2 > 0 ? ((x - ax) * dx + (y - ay) * dy) / len2 : 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    best = std::min(best, std::hypot(x - (ax + t * dx), y - (ay + t * dy)));
  }
  return best;
}

void ApiHost::openOnCrescent(std::vector<Vector2<float>>* road, int width, int height) {
  const tools::Road crescent = namedRoad("초승길");
  ASSERT_FALSE(crescent.points.empty());
  const tools::Pt middle = crescent.points[crescent.points.size() / 2];
  ASSERT_NO_FATAL_FAILURE(replaceView(width, height));
  ASSERT_TRUE(QELMap_SetViewLevel(view_, 17, 0, false));
  ASSERT_TRUE(QELMap_MapMoveTo(view_, middle.x, middle.y, false));
  renderUntilSettled();
  road->clear();
  for (const tools::Pt& p : crescent.points) {
    int sx = 0, sy = 0;
    if (QELMap_WorldToScreen(view_, p.x, p.y, sx, sy)) road->push_back({float(sx), float(sy)});
  }
  ASSERT_GE(road->size(), 2u);
}

// The crescent's name is laid along it glyph by glyph and repeated. Each
// glyph's box lies on the road, holds dark text pixels with their light halo,
// and no glyph lies on a shown POI's box.
TEST_F(ApiHost, NamedRoadShowsItsGlyphsAlongTheRoad) {
  constexpr int kWidth = 480, kHeight = 360;
  std::vector<Vector2<float>> road;
  ASSERT_NO_FATAL_FAILURE(openOnCrescent(&road, kWidth, kHeight));
  std::vector<ScreenBounds> poiBoxes;
  for (const POIObjectData* p : shownPois(view_)) {
    if (p->isReady() && p->isShown()) poiBoxes.push_back(p->getScreenRect());
  }
  // Every drawn name in view is one of the crescent's repeats.
  int crescentNames = 0;
  for (const RoadNameObjectData* r : drawnRoadNames(view_)) {
    const std::vector<ScreenBounds>& glyphs = r->getGlyphBoxes();
    ASSERT_EQ(glyphs.size(), 3u);
    ++crescentNames;
    for (const ScreenBounds& g : glyphs) {
      const float cx = (g.minX + g.maxX) / 2, cy = (g.minY + g.maxY) / 2;
      EXPECT_LT(distanceToLine(road, cx, cy), 4.0f) << "glyph at " << cx << "," << cy << " off the road";
      for (const ScreenBounds& b : poiBoxes) {
        EXPECT_FALSE(boxesOverlap(g, b, 0.0f)) << "glyph on a POI at " << cx << "," << cy;
      }
      const auto [dark, halo] = inkAndHalo(g);
      EXPECT_GT(dark, 3) << "glyph at " << cx << "," << cy;
      EXPECT_GT(halo, 8) << "glyph at " << cx << "," << cy;
    }
  }
  // The name repeats along the crescent.
  EXPECT_GE(crescentNames, 2);
  if (HasFailure()) savePicture("ApiHost_Crescent");
}

// UTF-8 characters of a text.
size_t characters(const std::string& text) {
  return size_t(std::count_if(text.begin(), text.end(), [](char c) { return (uint8_t(c) & 0xC0) != 0x80; }));
}

// "debug.debugPoi" 1, 2 and 3 draw their diagnostic texts glyph by glyph where
// the crescent's name is drawn with 0 (and again after going back to 0). The
// network-line switch adds each name's path in its debug colour over the road,
// and the bounding-box switch a blue outline around every drawn glyph.
TEST_F(ApiHost, RoadNameDebugModesDrawTheirTextsLinesAndBoxes) {
  // Mode 1's text is twice as long as the name: it needs longer runs.
  constexpr int kWidth = 960, kHeight = 720;
  std::vector<Vector2<float>> road;
  ASSERT_NO_FATAL_FAILURE(openOnCrescent(&road, kWidth, kHeight));
  // Points every 2 px along the road, in screen pixels (y down).
  std::vector<Vector2<float>> along;
  for (size_t i = 0; i + 1 < road.size(); ++i) {
    const Vector2<float> a = road[i], b = road[i + 1];
    const int steps = std::max(1, int(std::hypot(b.x - a.x, b.y - a.y) / 2));
    for (int k = 0; k < steps; ++k) {
      const float t = float(k) / float(steps);
      const float x = a.x + t * (b.x - a.x), y = a.y + t * (b.y - a.y);
      if (x >= 2 && y >= 2 && x < kWidth - 2 && y < kHeight - 2) along.push_back({x, y});
    }
  }
  ASSERT_GE(along.size(), 40u);
  const struct {
    const char* mode;
    bool lines;
    bool boxes;
  } cases[] = {{"0", false, false}, {"1", false, false}, {"2", true, false},
               {"3", false, true},  {"0", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("mode ") + c.mode);
    ASSERT_TRUE(QELMap_Setting_SetProperty(view_, "debug.debugPoi", c.mode));
    ASSERT_TRUE(QELMap_Setting_SetShowRoadNetworkLine(view_, false));
    ASSERT_TRUE(QELMap_Setting_SetShowPOIBBox(view_, false));
    renderUntilSettled();
    const std::vector<const RoadNameObjectData*> names = drawnRoadNames(view_);
    EXPECT_GE(names.size(), 1u);
    for (const RoadNameObjectData* r : names) {
      std::string expected = "초승길";
      if (c.mode[0] == '1') expected = "[일반도로]";  // no link category, an ordinary road
      if (c.mode[0] == '2') expected = std::to_string(int(r->path->getLength()));
      if (c.mode[0] == '3') expected = "[" + std::to_string(r->featureIndex) + "]";
      EXPECT_EQ(r->label->text1.text, expected);
      ASSERT_EQ(r->getGlyphBoxes().size(), characters(expected)) << expected;
      // Digits and brackets are thin: their strokes blend lighter, and a "1"
      // may hold a single text pixel.
      int ink = 0;
      for (const ScreenBounds& g : r->getGlyphBoxes()) {
        const auto [dark, halo] = inkAndHalo(g, 120);
        EXPECT_GE(dark, 1) << expected << " glyph at " << g.minX << "," << g.minY;
        EXPECT_GT(halo, 8) << expected << " glyph at " << g.minX << "," << g.minY;
        ink += dark;
      }
      EXPECT_GE(ink, 2 * int(characters(expected))) << expected;
    }
    if (names.empty()) continue;

    // Path lines: blended at 0.7 over what the road showed without them.
    std::vector<std::array<uint8_t, 4>> bare;
    for (const auto& p : along) bare.push_back(gl_->readPixel(int(p.x), kHeight - 1 - int(p.y)));
    ASSERT_TRUE(QELMap_Setting_SetShowRoadNetworkLine(view_, c.lines));
    frame();
    const DebugColor colour = debugColorTable[size_t(names.front()->featureIndex) % 64];
    const float want[3] = {colour.r, colour.g, colour.b};
    int lined = 0;
    for (size_t i = 0; i < along.size(); ++i) {
      bool hit = false;
      for (int dy = -1; dy <= 1 && !hit; ++dy) {
        for (int dx = -1; dx <= 1 && !hit; ++dx) {
          const auto px = gl_->readPixel(int(along[i].x) + dx, kHeight - 1 - int(along[i].y) - dy);
          bool close = true;
          for (int k = 0; k < 3; ++k)
            close = close && std::fabs(px[k] - (0.7f * 255 * want[k] + 0.3f * bare[i][k])) < 16;
          hit = close && px != bare[i];
        }
      }
      lined += hit ? 1 : 0;
    }
    if (c.lines) {
      EXPECT_GE(lined, int(along.size()) / 2) << "of " << along.size();
    } else {
      EXPECT_EQ(lined, 0);
    }

    // Label boxes: pure blue pixels right around the drawn glyphs.
    ASSERT_TRUE(QELMap_Setting_SetShowPOIBBox(view_, c.boxes));
    frame();
    int blue = 0;
    for (const ScreenBounds& g : names.front()->getGlyphBoxes()) {
      for (int y = std::max(0, int(g.minY) - 10); y <= std::min(kHeight - 1, int(g.maxY) + 10); ++y) {
        for (int x = std::max(0, int(g.minX) - 10); x <= std::min(kWidth - 1, int(g.maxX) + 10); ++x) {
          const auto px = gl_->readPixel(x, kHeight - 1 - y);
          blue += (px[0] < 40 && px[1] < 40 && px[2] > 215) ? 1 : 0;
        }
      }
    }
    if (c.boxes) {
      EXPECT_GE(blue, 20);
    } else {
      EXPECT_EQ(blue, 0);
    }
    if (HasFailure()) savePicture((std::string("ApiHost_DebugPoi") + c.mode).c_str());
  }
}

}  // namespace
}  // namespace qel

namespace qel {
namespace {

// A POI stands on the crescent road. Road names are placed before the POI
// layout; the occlusion step after it hides every name that meets a shown POI
// of a mode-1 stack, so the names beside the POI stay and the ones under it
// fade out.
TEST_F(ApiHost, RoadNamesYieldToPoisOnTheRoad) {
  const tools::SampleCity city = tools::makeSampleCity();
  const tools::Poi* garden = nullptr;
  for (const tools::Poi& p : city.pois) {
    if (p.latin == "Crescent Garden") garden = &p;
  }
  ASSERT_NE(garden, nullptr);
  constexpr int kWidth = 480, kHeight = 360;
  ASSERT_NO_FATAL_FAILURE(replaceView(kWidth, kHeight));
  ASSERT_TRUE(QELMap_SetViewLevel(view_, 17, 0, false));
  ASSERT_TRUE(QELMap_MapMoveTo(view_, garden->x, garden->y, false));
  renderUntilSettled();
  LayerManager* layers = static_cast<Interface_map*>(view_)->getEngine()->getLayerManager();
  const POIObjectData* poi = nullptr;
  for (const POIObjectData* p : layers->getPOILabels()) {
    if (p->getName() == garden->name + garden->latin) poi = p;
  }
  ASSERT_NE(poi, nullptr);
  ASSERT_TRUE(poi->isShown());
  EXPECT_TRUE(poi->blocksRoadNames);
  int under = 0, beside = 0;
  for (const RoadNameObjectData* r : layers->getRoadNameLabels()) {
    bool meets = false;
    for (const ScreenBounds& g : r->getGlyphBoxes()) {
      meets = meets || boxesOverlap(g, poi->icon->getBounds(), 0.0f) || boxesOverlap(g, poi->label->getBounds(), 0.0f);
    }
    if (meets) {
      ++under;
      EXPECT_TRUE(r->label->fadingOut);
    } else {
      beside += r->label->fadingOut ? 0 : 1;
    }
  }
  EXPECT_GE(under, 1);
  EXPECT_GE(beside, 1);
  if (HasFailure()) savePicture("ApiHost_Garden");
}

}  // namespace
}  // namespace qel
