// The settings functions of a view through the public header: defaults, round
// trips, refused values, null handles, when a frame is asked for, and the
// density the view draws at.
#include "qel/QELSettingAPI.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "MapEngine/Engine/EngineFixture.h"
#include "MapEngine/MapViewEngine/CNaviController.h"
#include "MapEngine/MapViewEngine/Interface_map.h"
#include "MapEngine/MapViewEngine/MapViewEngine.h"
#include "MapEngine/MapViewEngine/ViewRenderState.h"
#include "MapEngine/ZarnAPI/ZarnAPI.h"
#include "host/HeadlessGLContext.h"
#include "qel/QELAPI.h"
#include "support/LogCapture.h"

namespace qel {
namespace {

// Counts the frame requests a view makes. The counter is atomic because one test calls setters on
// two threads, and either call may ask for a frame.
class CountingRenderer : public MapRendererClient {
 public:
  void requestRender() override { ++requests; }
  std::atomic<int> requests{0};
};

// Gives each test a freshly started engine and one 64 x 64 view, so every test begins from the
// default settings. TearDown takes things apart in reverse: first the view, then the engine, then
// the controller instance, and last the active configuration.
class SettingApi : public ::testing::Test {
 protected:
  void SetUp() override {
    config = test::makeEngineConfig(dir.path);
    // The configuration has to be active before QEL_InitEngine runs. It stays a fixture member
    // because the engine is started and stopped while it is set.
    test::setActiveConfiguration(config.data);
    ASSERT_TRUE(QEL_InitEngine());
    ASSERT_TRUE(QELMap_CreateView(64, 64, view));
    // The client is attached after the view exists, and other calls may already have asked for
    // frames by the time a test looks. Tests therefore compare the counter with a value read just
    // before the call, not with zero.
    QELMap_SetRendererClient(view, &renderer);
  }
  void TearDown() override {
    // GoogleTest runs TearDown even when an ASSERT in SetUp has failed, so the view may never have
    // been created.
    if (view != nullptr) {
      EXPECT_TRUE(QELMap_DestroyView(view));
    }
    QEL_Destroy();
    CNaviController::destroyInstance();
    test::setActiveConfiguration(nullptr);
  }
  // The scale the view draws at after a frame has applied the settings.
  float drawnDensityScale() {
    // The GL context is made on the first call only, so tests that draw nothing need no GL. Later
    // calls in the same test reuse it and the view's GL state.
    if (!gl) {
      gl = std::make_unique<platform::HeadlessGLContext>(64, 64);
      if (!gl->valid() || !gl->makeCurrent() || !QELMap_InitGL(view) || !QELMap_SetScreenSize(view, 64, 64)) {
        ADD_FAILURE() << "no GL context";
        // No expected scale is negative, so the caller's comparison fails as well.
        return -1.0f;
      }
    }
    // A setter alone does not change the render state that is read below; the frame drawn here
    // carries the new density over. Without it the scale of the previous frame would be returned.
    QELMap_RenderScene(view);
    return static_cast<Interface_map*>(view)->getEngine()->getRenderState()->densityScale;
  }

  test::LogCapture quiet{true};
  test::EngineDir dir;
  test::EngineConfig config;
  // The view is given this object's address, so it must live as long as the view. As a member it
  // is destroyed only after TearDown has destroyed the view.
  CountingRenderer renderer;
  // Stays null until drawnDensityScale is called. It is released with the fixture, after TearDown,
  // so the context still exists while the view is being destroyed.
  std::unique_ptr<platform::HeadlessGLContext> gl;
  void* view = nullptr;
};

using BoolSetter = bool (*)(void*, bool);
using BoolGetter = bool (*)(void*, bool&);
// One row of a table-driven test: a setter and getter pair with the value a new view must report.
// The name only labels failures. The same rows serve the round-trip test and the null-view test.
struct BoolSetting {
  const char* name;
  BoolSetter set;
  BoolGetter get;
  bool byDefault;
};
// A new boolean setting is covered by both tests once it has a row here. ShowPOIBBox and
// ShowPoiBBox are two rows over one stored value, so they must have the same default.
const BoolSetting kBoolSettings[] = {
    {"EnableBuildingPattern", QELMap_Setting_SetEnableBuildingPattern, QELMap_Setting_GetEnableBuildingPattern, false},
    {"ShowBuildingOutline2D", QELMap_Setting_SetShowBuildingOutline2D, QELMap_Setting_GetShowBuildingOutline2D, true},
    {"ShowBuildingOutline3D", QELMap_Setting_SetShowBuildingOutline3D, QELMap_Setting_GetShowBuildingOutline3D, true},
    {"ShowBuilding2DOnly", QELMap_Setting_SetShowBuilding2DOnly, QELMap_Setting_GetShowBuilding2DOnly, false},
    {"ShowPOI", QELMap_Setting_SetShowPOI, QELMap_Setting_GetShowPOI, true},
    {"ShowPOIBBox", QELMap_Setting_SetShowPOIBBox, QELMap_Setting_GetShowPOIBBox, false},
    {"ShowPoiBBox", QELMap_Setting_SetShowPoiBBox, QELMap_Setting_GetShowPoiBBox, false},
    {"ShouldRenderSubwayLines", QELMap_Setting_SetShouldRenderSubwayLines, QELMap_Setting_GetShouldRenderSubwayLines,
     true},
    {"ShouldRenderRailroads", QELMap_Setting_SetShouldRenderRailroads, QELMap_Setting_GetShouldRenderRailroads, true},
    {"ShowRoadOnly", QELMap_Setting_SetShowRoadOnly, QELMap_Setting_GetShowRoadOnly, false},
    {"POIOcclusion", QELMap_Setting_SetPOIOcclusion, QELMap_Setting_GetPOIOcclusion, true},
    {"ShowDebugGui", QELMap_Setting_SetShowDebugGui, QELMap_Setting_GetShowDebugGui, false},
    {"ShowLandmark", QELMap_Setting_SetShowLandmark, QELMap_Setting_GetShowLandmark, false},
    {"ShowRoadName", QELMap_Setting_SetShowRoadName, QELMap_Setting_GetShowRoadName, true},
    {"ShowRoadNameOnRoute", QELMap_Setting_SetShowRoadNameOnRoute, QELMap_Setting_GetShowRoadNameOnRoute, false},
    {"ShowRoadNetworkLine", QELMap_Setting_SetShowRoadNetworkLine, QELMap_Setting_GetShowRoadNetworkLine, false},
    {"ShowRoadOutline", QELMap_Setting_SetShowRoadOutline, QELMap_Setting_GetShowRoadOutline, true},
};

using FloatSetter = bool (*)(void*, float);
using FloatGetter = bool (*)(void*, float&);
// The float counterpart of BoolSetting. Its default is compared exactly, so it must be a value the
// setting stores unrounded.
struct FloatSetting {
  const char* name;
  FloatSetter set;
  FloatGetter get;
  float byDefault;
};
const FloatSetting kFloatSettings[] = {
    {"BuildingHeight", QELMap_Setting_SetBuildingHeight, QELMap_Setting_GetBuildingHeight, 1.0f},
    {"Fovy", QELMap_Setting_SetFovy, QELMap_Setting_GetFovy, -1.0f},
    {"POICaptionScale", QELMap_Setting_SetPOICaptionScale, QELMap_Setting_GetPOICaptionScale, 1.0f},
    {"POIIconScale", QELMap_Setting_SetPOIIconScale, QELMap_Setting_GetPOIIconScale, 1.0f},
};

// Reads each setting before writing it, so the first read shows the default of a new view and the
// second shows the stored value.
TEST_F(SettingApi, DefaultsAndRoundTrips) {
  for (const auto& s : kBoolSettings) {
    // Starts as the opposite of the expected value, so a getter that returns true without writing
    // its output is caught.
    bool v = !s.byDefault;
    ASSERT_TRUE(s.get(view, v)) << s.name;
    EXPECT_EQ(v, s.byDefault) << s.name;
    ASSERT_TRUE(s.set(view, !s.byDefault)) << s.name;
    ASSERT_TRUE(s.get(view, v)) << s.name;
    EXPECT_EQ(v, !s.byDefault) << s.name;
    // Puts the default back before the next row. Without this, the ShowPOIBBox row would leave its
    // shared value true and the ShowPoiBBox row would then find the wrong default.
    ASSERT_TRUE(s.set(view, s.byDefault)) << s.name;
  }
  for (const auto& s : kFloatSettings) {
    float v = 123.0f;
    ASSERT_TRUE(s.get(view, v)) << s.name;
    EXPECT_EQ(v, s.byDefault) << s.name;
    // 0.75 differs from every default in the table and is exact in binary, so the exact comparison
    // after the round trip holds.
    ASSERT_TRUE(s.set(view, 0.75f)) << s.name;
    ASSERT_TRUE(s.get(view, v)) << s.name;
    EXPECT_EQ(v, 0.75f) << s.name;
  }

  // The two spellings of the POI box reach one setting.
  ASSERT_TRUE(QELMap_Setting_SetShowPOIBBox(view, true));
  // Written through one spelling and read through the other; false here means that only the getter
  // can make it true.
  bool box = false;
  ASSERT_TRUE(QELMap_Setting_GetShowPoiBBox(view, box));
  EXPECT_TRUE(box);

  int type = 0;
  ASSERT_TRUE(QELMap_Setting_GetShowBuildingType(view, type));
  EXPECT_EQ(type, 3);
  // The building type is not range checked: -7 is accepted and comes back unchanged, unlike the
  // building filter mode, which refuses values outside its range.
  ASSERT_TRUE(QELMap_Setting_SetShowBuildingType(view, -7));
  ASSERT_TRUE(QELMap_Setting_GetShowBuildingType(view, type));
  EXPECT_EQ(type, -7);
  UserOilType oil = static_cast<UserOilType>(9);
  ASSERT_TRUE(QELMap_Setting_GetUserOilType(view, oil));
  EXPECT_EQ(oil, 0);
  // The oil type also keeps a value that names no ordinary choice, so code that reads it must cope
  // with negative numbers.
  ASSERT_TRUE(QELMap_Setting_SetUserOilType(view, static_cast<UserOilType>(-4)));
  ASSERT_TRUE(QELMap_Setting_GetUserOilType(view, oil));
  EXPECT_EQ(oil, -4);

  // A negative valid area is stored as given.
  ASSERT_TRUE(QELMap_Setting_SetMapValidArea(view, Rect<double>(10, 20, -5, -6)));
  // The stored area is read from the view's own settings object, which shows that neither the
  // sizes nor the corner were normalised on the way in.
  const MapValidArea area = static_cast<Interface_map*>(view)->getSettings().getValidAreaRect();
  EXPECT_EQ(area, (MapValidArea{10, 20, -5, -6}));
  EXPECT_TRUE(QELMap_Setting_SetShowMapValidArea(view, true));
  EXPECT_TRUE(QELMap_Setting_SetPOICollisionMargin(view, 4.0f));
  EXPECT_TRUE(QELMap_Setting_SetProperty(view, "debug.debugPoi", "1"));
  EXPECT_EQ(static_cast<Interface_map*>(view)->getSettings().getProperty("debug.debugPoi"), "1");
}

// Checks both halves of a refusal: the call returns false, and the value stored earlier is still
// there.
TEST_F(SettingApi, RefusedValuesChangeNothing) {
  BuildingFilterMode mode = static_cast<BuildingFilterMode>(9);
  ASSERT_TRUE(QELMap_Setting_GetBuildingFilterMode(view, mode));
  EXPECT_EQ(mode, 2);
  // Stores 1 rather than keeping the default 2, so a refused call that reset the mode to its
  // default would show up below.
  ASSERT_TRUE(QELMap_Setting_SetBuildingFilterMode(view, static_cast<BuildingFilterMode>(1)));
  // 3 is the first value above the default mode 2, -1 lies below the range, and 1 << 30 is a large
  // value that must not be cut down to a valid one.
  for (int refused : {3, -1, 1 << 30}) {
    EXPECT_FALSE(QELMap_Setting_SetBuildingFilterMode(view, static_cast<BuildingFilterMode>(refused))) << refused;
  }
  ASSERT_TRUE(QELMap_Setting_GetBuildingFilterMode(view, mode));
  EXPECT_EQ(mode, 1);

  using CategorySet = bool (*)(void*, int, bool);
  using CategoryGet = bool (*)(void*, int, bool&);
  // The three category families share one contract, an index from 0 to 31 with a flag each, so one
  // loop tests them all.
  const struct {
    CategorySet set;
    CategoryGet get;
  } sets[] = {
      {QELMap_Setting_SetShowRoadCategory, QELMap_Setting_GetShowRoadCategory},
      {QELMap_Setting_SetShowLinkCategory, QELMap_Setting_GetShowLinkCategory},
      {QELMap_Setting_SetShowLinkFacility, QELMap_Setting_GetShowLinkFacility},
  };
  for (const auto& s : sets) {
    // 31 is the highest valid index. Hiding it gives the final loop one flag that differs from the
    // rest.
    ASSERT_TRUE(s.set(view, 31, false));
    // If indexes wrapped at 32, then 32 would land on 0 and 1000 on 8, and the loop over all flags
    // below would find those categories hidden.
    for (int refused : {32, -1, 1000}) {
      EXPECT_FALSE(s.set(view, refused, false)) << refused;
      bool shown = true;
      EXPECT_FALSE(s.get(view, refused, shown)) << refused;
      EXPECT_TRUE(shown);
    }
    // Looks at all 32 flags, so a write that spilled into a neighbouring flag is noticed, not just
    // a wrong value at 31.
    for (int i = 0; i < 32; ++i) {
      bool shown = false;
      ASSERT_TRUE(s.get(view, i, shown));
      EXPECT_EQ(shown, i != 31) << i;
    }
  }

  // The view is valid here, so the refusal is due to the null key or null value alone.
  EXPECT_FALSE(QELMap_Setting_SetProperty(view, nullptr, "x"));
  EXPECT_FALSE(QELMap_Setting_SetProperty(view, "k", nullptr));
}

TEST_F(SettingApi, SkyBoxAndCameraRecordsRoundTrip) {
  SkyBoxConfig sky;
  // Makes the record differ from a new view's sky box, so the getter has to overwrite it for the
  // next check to pass.
  sky.setVisible(true);
  ASSERT_TRUE(QELMap_Setting_GetSkyboxConfig(view, sky));
  EXPECT_FALSE(sky.isVisible());
  EXPECT_FALSE(sky.getSmoothMode());
  // Index 24 is the last of the 25 entries. The literal is the float nearest to 89.9999, so the
  // default stays just under 90 and can be compared exactly.
  EXPECT_EQ(sky.getHorizonAngle()[24], 89.99990081787109f);
  EXPECT_EQ(sky.getSkyWidthWeight()[0], 1.0f);
  EXPECT_EQ(sky.getLandmarkClipY()[12], 0.0f);

  SkyBoxConfig set;
  set.setVisible(true);
  set.setSmoothMode(true);
  for (uint32_t t = 0; t < SkyBoxConfig::kTableCount; ++t) {
    // Every entry gets its own value: table 1, entry 3 holds 103.5, and table 0, entry 24 holds
    // 24.5. Swapped tables or shifted entries would therefore make the two records unequal.
    for (uint32_t i = 0; i < 25; ++i) set.setTableEntry(SkyBoxConfig::Table(t), i, float(t * 100 + i) + 0.5f);
  }
  const int before = renderer.requests;
  ASSERT_TRUE(QELMap_Setting_SetSkyboxConfig(view, set));
  EXPECT_GT(renderer.requests, before);
  SkyBoxConfig back;
  ASSERT_TRUE(QELMap_Setting_GetSkyboxConfig(view, back));
  EXPECT_TRUE(back.equals(set));

  CameraConfig camera;
  camera.setEntry(3, 9.0f);
  ASSERT_TRUE(QELMap_Setting_GetCameraConfig(view, camera));
  // A new view's tilt limit rises from 35 degrees at its lowest level.
  EXPECT_EQ(camera.getEntry(0), 35.0f);
  // Entries run from 20 to 44 without repeats, so an entry stored at the wrong index breaks the
  // equality check.
  for (uint32_t i = 0; i < 25; ++i) camera.setEntry(i, 20.0f + float(i));
  ASSERT_TRUE(QELMap_Setting_SetCameraConfig(view, camera));
  CameraConfig cameraBack;
  ASSERT_TRUE(QELMap_Setting_GetCameraConfig(view, cameraBack));
  EXPECT_TRUE(cameraBack.equals(camera));
}

// An unchanged value asks for no frame, except the settings where every call
// counts as a change.
TEST_F(SettingApi, FrameRequestsFollowChanges) {
  // The rows run in order on one view and depend on it: POIs start shown, so setting true is no
  // change, and the false in the next row is. The same holds for the building height, which goes
  // from its default 1 to 2.
  const struct {
    const char* name;
    std::function<bool()> call;
    bool asksForFrame;
  } cases[] = {
      {"same show-POI", [&] { return QELMap_Setting_SetShowPOI(view, true); }, false},
      {"new show-POI", [&] { return QELMap_Setting_SetShowPOI(view, false); }, true},
      {"same road names on route", [&] { return QELMap_Setting_SetShowRoadNameOnRoute(view, false); }, true},
      {"same building height", [&] { return QELMap_Setting_SetBuildingHeight(view, 1.0f); }, false},
      {"new building height", [&] { return QELMap_Setting_SetBuildingHeight(view, 2.0f); }, true},
      {"same category bit", [&] { return QELMap_Setting_SetShowLinkFacility(view, 4, true); }, false},
      {"same property", [&] { return QELMap_Setting_SetProperty(view, "k", ""); }, true},
  };
  for (const auto& c : cases) {
    // Taken anew for each row, so frames asked for by earlier rows do not count. The request has
    // to be made inside the setter call for the comparison to see it.
    const int before = renderer.requests;
    ASSERT_TRUE(c.call()) << c.name;
    EXPECT_EQ(renderer.requests > before, c.asksForFrame) << c.name;
  }
}

// Building setters on two threads change one field each of the same record:
// both changes survive.
TEST_F(SettingApi, ConcurrentBuildingSettersBothTakeEffect) {
  // If a setter read the record, changed its field and wrote the whole record back without a lock,
  // it could restore an old value of the other field. Thousands of overlapping calls make such a
  // loss likely to show in the final values.
  std::thread a([&] {
    for (int i = 0; i < 2000; ++i) QELMap_Setting_SetBuildingHeight(view, float(i));
  });
  std::thread b([&] {
    for (int i = 0; i < 2000; ++i) QELMap_Setting_SetShowBuildingType(view, i);
  });
  a.join();
  b.join();
  float height = 0;
  int type = 0;
  ASSERT_TRUE(QELMap_Setting_GetBuildingHeight(view, height));
  ASSERT_TRUE(QELMap_Setting_GetShowBuildingType(view, type));
  // Each thread's last write is 1999, a whole number a float holds exactly. Both threads are
  // joined by now, so no later write can change the result.
  EXPECT_EQ(height, 1999.0f);
  EXPECT_EQ(type, 1999);
}

// 326 dpi is reported while the view draws at 1.0; 480 makes it 3.0, and 326
// after that 326 / 160.
TEST_F(SettingApi, DensityScaleOfTheDrawnView) {
  unsigned short dpi = 0;
  ASSERT_TRUE(QELMap_Setting_GetDensityDpi(view, dpi));
  EXPECT_EQ(dpi, 326);
  EXPECT_FLOAT_EQ(drawnDensityScale(), 1.0f);
  // The scale is dpi / 160, so 480 gives 3.0.
  ASSERT_TRUE(QELMap_Setting_SetDensityDpi(view, 480));
  EXPECT_FLOAT_EQ(drawnDensityScale(), 3.0f);
  // This is the same number the getter reported at the start, yet now it takes effect: once a
  // density has been set, 326 means a scale of 2.0375 instead of 1.0.
  ASSERT_TRUE(QELMap_Setting_SetDensityDpi(view, 326));
  ASSERT_TRUE(QELMap_Setting_GetDensityDpi(view, dpi));
  EXPECT_EQ(dpi, 326);
  EXPECT_FLOAT_EQ(drawnDensityScale(), 326.0f / 160.0f);
}

// A null view: false for every function, outputs untouched.
TEST(SettingApiNull, EveryFunctionRefusesANullView) {
  for (const auto& s : kBoolSettings) {
    bool v = true;
    EXPECT_FALSE(s.set(nullptr, true)) << s.name;
    EXPECT_FALSE(s.get(nullptr, v)) << s.name;
    EXPECT_TRUE(v) << s.name;
  }
  for (const auto& s : kFloatSettings) {
    float v = 5.0f;
    EXPECT_FALSE(s.set(nullptr, 1.0f)) << s.name;
    EXPECT_FALSE(s.get(nullptr, v)) << s.name;
    EXPECT_EQ(v, 5.0f) << s.name;
  }
  // Outputs start at 7, or at a set flag, and are compared once all calls are done. A single write
  // by any getter would be visible there.
  unsigned short dpi = 7;
  BuildingFilterMode mode = static_cast<BuildingFilterMode>(7);
  UserOilType oil = static_cast<UserOilType>(7);
  int type = 7;
  bool flag = true;
  SkyBoxConfig sky;
  sky.setVisible(true);
  CameraConfig camera;
  camera.setEntry(0, 7.0f);
  // Functions whose signatures do not fit the two tables above. The getters capture the locals by
  // reference, so they write to the very variables checked after the loop.
  const struct {
    const char* name;
    std::function<bool()> call;
  } calls[] = {
      {"SetDensityDpi", [] { return QELMap_Setting_SetDensityDpi(nullptr, 100); }},
      {"GetDensityDpi", [&] { return QELMap_Setting_GetDensityDpi(nullptr, dpi); }},
      {"SetBuildingFilterMode", [] { return QELMap_Setting_SetBuildingFilterMode(nullptr, BuildingFilterMode(1)); }},
      {"GetBuildingFilterMode", [&] { return QELMap_Setting_GetBuildingFilterMode(nullptr, mode); }},
      {"SetShowBuildingType", [] { return QELMap_Setting_SetShowBuildingType(nullptr, 1); }},
      {"GetShowBuildingType", [&] { return QELMap_Setting_GetShowBuildingType(nullptr, type); }},
      {"SetUserOilType", [] { return QELMap_Setting_SetUserOilType(nullptr, UserOilType(1)); }},
      {"GetUserOilType", [&] { return QELMap_Setting_GetUserOilType(nullptr, oil); }},
      {"SetSkyboxConfig", [&] { return QELMap_Setting_SetSkyboxConfig(nullptr, sky); }},
      {"GetSkyboxConfig", [&] { return QELMap_Setting_GetSkyboxConfig(nullptr, sky); }},
      {"SetCameraConfig", [&] { return QELMap_Setting_SetCameraConfig(nullptr, camera); }},
      {"GetCameraConfig", [&] { return QELMap_Setting_GetCameraConfig(nullptr, camera); }},
      {"SetPOICollisionMargin", [] { return QELMap_Setting_SetPOICollisionMargin(nullptr, 1.0f); }},
      {"SetProperty", [] { return QELMap_Setting_SetProperty(nullptr, "k", "v"); }},
      {"SetShowRoadCategory", [] { return QELMap_Setting_SetShowRoadCategory(nullptr, 1, false); }},
      {"GetShowRoadCategory", [&] { return QELMap_Setting_GetShowRoadCategory(nullptr, 1, flag); }},
      {"SetShowLinkCategory", [] { return QELMap_Setting_SetShowLinkCategory(nullptr, 1, false); }},
      {"GetShowLinkCategory", [&] { return QELMap_Setting_GetShowLinkCategory(nullptr, 1, flag); }},
      {"SetShowLinkFacility", [] { return QELMap_Setting_SetShowLinkFacility(nullptr, 1, false); }},
      {"GetShowLinkFacility", [&] { return QELMap_Setting_GetShowLinkFacility(nullptr, 1, flag); }},
      {"SetShowMapValidArea", [] { return QELMap_Setting_SetShowMapValidArea(nullptr, true); }},
      {"SetMapValidArea", [] { return QELMap_Setting_SetMapValidArea(nullptr, Rect<double>(0, 0, 1, 1)); }},
  };
  for (const auto& c : calls) EXPECT_FALSE(c.call()) << c.name;
  EXPECT_EQ(dpi, 7);
  EXPECT_EQ(mode, 7);
  EXPECT_EQ(oil, 7);
  EXPECT_EQ(type, 7);
  EXPECT_TRUE(flag);
  EXPECT_TRUE(sky.isVisible());
  EXPECT_EQ(camera.getEntry(0), 7.0f);
}

// The server setting takes no view handle and needs no started engine. It is shared by the whole
// process, so the last call in this test decides what later code finds.
TEST(SettingApiGeocoding, ServerHostAndPort) {
  char host[64] = "keep";
  unsigned short port = 1;
  EXPECT_TRUE(QELMap_Setting_SetReverseGeocodingServer("geo.example.com", 10611));
  ASSERT_TRUE(QELMap_Setting_GetReverseGeocodingServer(host, sizeof host, port));
  EXPECT_STREQ(host, "geo.example.com");
  EXPECT_EQ(port, 10611);

  // An IPv6 address is given and returned without brackets; the bracketed form is among the
  // refused hosts below.
  EXPECT_TRUE(QELMap_Setting_SetReverseGeocodingServer("::1", 8443));
  ASSERT_TRUE(QELMap_Setting_GetReverseGeocodingServer(host, sizeof host, port));
  EXPECT_STREQ(host, "::1");
  EXPECT_EQ(port, 8443);

  // Anything that would change what the request URL names is refused and the
  // setting kept.
  for (const char* bad : {"", "geo.example/path", "user@geo.example", "geo.example?x=1", "geo example", "a#b",
                          "[::1]", "host:1:2x"}) {
    EXPECT_FALSE(QELMap_Setting_SetReverseGeocodingServer(bad, 443)) << bad;
  }
  EXPECT_FALSE(QELMap_Setting_SetReverseGeocodingServer(nullptr, 443));
  EXPECT_FALSE(QELMap_Setting_SetReverseGeocodingServer("geo.example", 0));
  // "::1" needs four bytes with its terminator and three are offered. The getter must refuse and
  // leave the buffer alone, not return a shortened host.
  char tiny[3] = "k";
  EXPECT_FALSE(QELMap_Setting_GetReverseGeocodingServer(tiny, sizeof tiny, port));
  EXPECT_STREQ(tiny, "k");
  ASSERT_TRUE(QELMap_Setting_GetReverseGeocodingServer(host, sizeof host, port));
  EXPECT_STREQ(host, "::1");
  setZarnAPIServer("");
  EXPECT_FALSE(QELMap_Setting_GetReverseGeocodingServer(host, sizeof host, port));
}

}  // namespace
}  // namespace qel
