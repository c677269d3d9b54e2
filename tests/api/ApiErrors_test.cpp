// Answers of the API without an engine and for null handles.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "MapEngine/MapViewEngine/CNaviController.h"
#include "base/FileUtil.h"
#include "base/httpclient/BufferRequest.h"
#include "base/httpclient/EasyRequest.h"
#include "base/httpclient/HttpTestUtil.h"
#include "qel/QELAPI.h"
#include "support/LocalHttpServer.h"

namespace qel {
namespace {

// A failed start leaves the engine object behind (QEL_Destroy keeps it), so
// each case starts and ends with no engine object in the process.
class ApiErrors : public ::testing::Test {
 protected:
  // Dropping the engine here as well as in TearDown means a case does not depend on what ran
  // earlier in the same process.
  void SetUp() override { dropEngine(); }
  // gtest runs TearDown even when an ASSERT ends the body early, so an engine object made by a
  // failed start does not reach the next case.
  void TearDown() override { dropEngine(); }

  // The order matters: the engine is shut down through the API while its object still exists, and
  // the object itself is deleted after that. The answer of QEL_Destroy is ignored because it is
  // true without an engine too.
  static void dropEngine() {
    QEL_Destroy();
    CNaviController::destroyInstance();
  }
};

TEST_F(ApiErrors, EngineFunctionsWithoutAnEngine) {
  // An ASSERT, because the refusals below mean nothing if an engine is already running.
  ASSERT_FALSE(QEL_IsInit());
  // These two answer true without an engine, which is why they stand outside the table of refused
  // calls.
  EXPECT_TRUE(QEL_Destroy());
  EXPECT_TRUE(QEL_SetResourceCacheSize(1 << 20));

  // Marker values for the output arguments. The getters in the table capture them by reference, so
  // a refused call that still wrote something would change them.
  TileDBMode mode = kTileDBNetworkOnly;
  unsigned long bytes = 77;
  char buffer[8] = "keep";
  // std::function gives lambdas with and without captures one common type, so they fit in one
  // array. The name identifies the row when a check fails.
  const struct {
    const char* name;
    std::function<bool()> call;
  } refused[] = {
      {"QEL_SetTileDiskCacheMode", [] { return QEL_SetTileDiskCacheMode(kTileDBOfflineOnly); }},
      {"QEL_GetTileDiskCacheMode", [&] { return QEL_GetTileDiskCacheMode(mode); }},
      {"QEL_CleanUpDiskCache", [] { return QEL_CleanUpDiskCache(); }},
      {"QEL_SetDiskCacheSizeLimit", [] { return QEL_SetDiskCacheSizeLimit(100); }},
      {"QEL_GetDiskCacheSizeLimit", [&] { return QEL_GetDiskCacheSizeLimit(bytes); }},
      {"QEL_GetDiskCacheSize", [&] { return QEL_GetDiskCacheSize(bytes); }},
      {"QEL_SetNetworkCallback", [] { return QEL_SetNetworkCallback(nullptr, nullptr); }},
      {"QEL_CheckNewEmbeddedMap", [] { return QEL_CheckNewEmbeddedMap(nullptr, nullptr); }},
      {"QEL_StartEmbeddedMapDownload", [] { return QEL_StartEmbeddedMapDownload(nullptr, nullptr); }},
      {"QEL_StopEmbeddedMapDownload", [] { return QEL_StopEmbeddedMapDownload(); }},
      {"QEL_DeleteEmbeddedMap", [] { return QEL_DeleteEmbeddedMap(); }},
      {"QEL_GetEmbeddedMapAvailable", [] { return QEL_GetEmbeddedMapAvailable(); }},
      {"QEL_GetEmbeddedMapUpdateAvailable", [] { return QEL_GetEmbeddedMapUpdateAvailable(); }},
      {"QEL_GetEmbeddedMapContinuousDownloadAvailable", [] { return QEL_GetEmbeddedMapContinuousDownloadAvailable(); }},
      {"QEL_GetEmbeddedMapLocalVersion", [&] { return QEL_GetEmbeddedMapLocalVersion(buffer, sizeof(buffer)); }},
      {"QEL_SetMapDBCache", [] { return QEL_SetMapDBCache(); }},
      {"QEL_SetStatusOfLocalDBsLockedStatus", [] { return QEL_SetStatusOfLocalDBsLockedStatus(true, true); }},
      {"QEL_SetEmbeddedMapAvailable", [] { return QEL_SetEmbeddedMapAvailable(true); }},
      {"QEL_SetEmbeddedMapUpdateAvailable", [] { return QEL_SetEmbeddedMapUpdateAvailable(true); }},
      {"QEL_CheckMapCacheAvailable", [] { return QEL_CheckMapCacheAvailable("/tmp"); }},
      {"QELMap_GetAreaName", [&] { return QELMap_GetAreaName(14135678, 4518253, buffer, sizeof(buffer)); }},
      {"QELMap_GetMapVersion", [&] { return QELMap_GetMapVersion(buffer, sizeof(buffer)); }},
      {"QELMap_CreateView", [] {
         void* view = nullptr;
         return QELMap_CreateView(100, 100, view);
       }},
      {"QELMap_DestroyView", [] { return QELMap_DestroyView(nullptr); }},
      {"QELMap_SetMapMoveMode", [] { return QELMap_SetMapMoveMode(nullptr, MOVE_MODE_FREE); }},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a failure, so one run lists every
  // function that wrongly answered true.
  for (const auto& c : refused) EXPECT_FALSE(c.call()) << c.name;
  // Checked once after the loop, since several rows share a marker: both disk cache size getters
  // use bytes, and the version and area name getters use buffer.
  EXPECT_EQ(mode, kTileDBNetworkOnly);
  EXPECT_EQ(bytes, 77u);
  EXPECT_STREQ(buffer, "keep");
  // These return a size instead of a bool, so having no engine shows as 0.
  EXPECT_EQ(QEL_GetEmbeddedMapTotalDownloadSize(), 0u);
  EXPECT_EQ(QEL_GetEmbeddedMapDownloadedSize(), 0u);

  // No configuration is active: the start fails, leaves the engine object in
  // place and can be tried again.
  EXPECT_FALSE(QEL_InitEngine());
  // An engine object now exists, but QEL_IsInit reports a completed start and therefore stays
  // false.
  EXPECT_FALSE(QEL_IsInit());
  EXPECT_TRUE(QEL_Destroy());
  // The second failure shows that neither the first attempt nor the QEL_Destroy after it turns a
  // later start into a false success.
  EXPECT_FALSE(QEL_InitEngine());
  // The same call was refused in the table above. It answers true now because the engine object
  // left by the failed start is enough for it, even though QEL_IsInit is false.
  EXPECT_TRUE(QEL_GetEmbeddedMapAvailable());
}

TEST_F(ApiErrors, AppIdentifierMakesTheUserAgent) {
  // The User-Agent is shared by the whole process, so its old value is copied here and put back at
  // the end for later tests.
  const std::string saved = getUserAgent();
  EXPECT_TRUE(QEL_SetAppIdentifier("demo"));
  EXPECT_EQ(getUserAgent(), "demo VODe2/1.6.61");
  // An identifier that is too long is shortened, not refused. The limit covers the joined text:
  // 300 letters plus the 13 characters of " VODe2/1.6.61" make 313, and the first 255 are all
  // letters, so the suffix disappears.
  EXPECT_TRUE(QEL_SetAppIdentifier(std::string(300, 'a')));
  EXPECT_EQ(getUserAgent(), std::string(255, 'a'));
  setUserAgent(std::string(saved));
}

// An identifier with a control character is refused and the User-Agent on the
// wire stays what it was: nothing can add a header of its own.
TEST_F(ApiErrors, AppIdentifierWithControlCharactersIsRefused) {
  const std::string saved = getUserAgent();
  // Sets a known value to compare with after each refusal.
  ASSERT_TRUE(QEL_SetAppIdentifier("demo"));
  // CR and LF are tried together and alone, since either may be taken as a line end. DEL is 0x7f,
  // above the printable range, so a test for bytes below 0x20 alone would let it through.
  for (const char* bad : {"demo\r\nX-Injected: yes", "demo\nX-Injected: yes", "demo\rX", "a\tb", "del\x7f",
                          "bell\x07"}) {
    EXPECT_FALSE(QEL_SetAppIdentifier(bad)) << bad;
    EXPECT_EQ(getUserAgent(), "demo VODe2/1.6.61") << bad;
  }
  // The explicit length keeps the embedded zero; built from the bare literal, the string would end
  // at "nul" and be accepted. The literal has 19 characters, and 20 also takes in its closing
  // zero.
  EXPECT_FALSE(QEL_SetAppIdentifier(std::string("nul\0X-Injected: yes", 20)));
  // The last two bytes are one UTF-8 character. Both are above 0x7f and negative where char is
  // signed, so a signed comparison with 0x20 would wrongly refuse them.
  EXPECT_TRUE(QEL_SetAppIdentifier("com.example.app-2 \xc3\xa9"));  // spaces and UTF-8 stay allowed
  // The accepted identifier above replaced the User-Agent, so the baseline is set again before the
  // request.
  ASSERT_TRUE(QEL_SetAppIdentifier("demo"));

  // Refused once more right before the request, so that the header sent below is the one in force
  // after a refusal.
  EXPECT_FALSE(QEL_SetAppIdentifier("demo\r\nX-Injected: yes"));
  // Answers each request with a default response; only what the server received matters here. The
  // server is declared before the client and the request, so it is destroyed after them.
  test::LocalHttpServer server([](const test::ReceivedRequest&) { return test::ScriptedResponse(); });
  HttpClient client(1);
  test::Ref<BufferRequest> request(server.url("/ua"));
  client.addRequest(request.get());
  // The exchange has to succeed before the recorded requests are read, or the header checks would
  // have nothing to look at.
  ASSERT_EQ(test::drive(client), 0);
  const auto seen = server.requests();
  // Exactly one request also makes the index 0 below valid.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].header("User-Agent"), "demo VODe2/1.6.61");
  // Had the line break been passed on, the server would have parsed a separate header here with
  // the value "yes".
  EXPECT_EQ(seen[0].header("X-Injected"), "");
  setUserAgent(std::string(saved));
}

TEST_F(ApiErrors, NullViewHandles) {
  // The rows with output arguments pass this variable and the others pass nullptr directly; both
  // are the same null handle.
  void* const v = nullptr;
  // Markers that differ from zero and false, so that a getter which resets its output before
  // refusing is noticed as well. Where a call has two outputs of one type, both use the same
  // variable, because a write to either would show.
  float f = 4.5f;
  bool b = true;
  int i = 9;
  short s = 3;
  unsigned char uc = 8;
  unsigned int ui = 6;
  double d = 2.5;
  MoveMode mode = MOVE_MODE_FOLLOW;
  // Some functions appear twice with different argument lists, for example SetViewLevel with a
  // bool or with two unsigned values, so each form is checked for its own null test.
  const struct {
    const char* name;
    std::function<bool()> call;
  } refused[] = {
      {"InitGL", [] { return QELMap_InitGL(nullptr); }},
      {"ReleaseGL", [] { return QELMap_ReleaseGL(nullptr); }},
      {"SetScreenSize", [] { return QELMap_SetScreenSize(nullptr, 10, 10); }},
      {"RenderScene", [] { return QELMap_RenderScene(nullptr); }},
      {"SetNeedUpdate", [] { return QELMap_SetNeedUpdate(nullptr); }},
      {"OnLowMemory", [] { return QELMap_OnLowMemory(nullptr); }},
      {"MapMoveTo", [] { return QELMap_MapMoveTo(nullptr, 1, 2, false); }},
      {"MapMoveToByScreen", [] { return QELMap_MapMoveToByScreen(nullptr, 1, 2, true); }},
      {"MapMoveToByScreen animated", [] { return QELMap_MapMoveToByScreen(nullptr, 1, 2, 4u, 100u); }},
      {"SetScreenCenter", [] { return QELMap_SetScreenCenter(nullptr, 1, 2); }},
      {"GetScreenCenter", [&] { return QELMap_GetScreenCenter(v, s, s); }},
      {"SetEyeOffset", [] { return QELMap_SetEyeOffset(nullptr, 0.5f, 0.5f); }},
      {"SetTiltAngle", [] { return QELMap_SetTiltAngle(nullptr, 10, false); }},
      {"GetTiltAngle", [&] { return QELMap_GetTiltAngle(v, f); }},
      {"SetRotationAngle", [] { return QELMap_SetRotationAngle(nullptr, 10, false); }},
      {"SetRotationAngleEx", [] { return QELMap_SetRotationAngleEx(nullptr, 10, 2); }},
      {"GetRotationAngle", [&] { return QELMap_GetRotationAngle(v, f); }},
      {"SetViewLevel", [] { return QELMap_SetViewLevel(nullptr, 10, 0, false); }},
      {"SetViewLevel animated", [] { return QELMap_SetViewLevel(nullptr, 10, 0, 1u, 100u); }},
      {"GetViewLevel", [&] { return QELMap_GetViewLevel(v, uc, ui); }},
      {"SetMapCenterAndScale", [] { return QELMap_SetMapCenterAndScale(nullptr, 2, 1, 1, false); }},
      {"GetMaxZoomLevel", [&] { return QELMap_GetMaxZoomLevel(v, uc); }},
      {"GetMinZoomLevel", [&] { return QELMap_GetMinZoomLevel(v, uc); }},
      {"GetMapCenter", [&] { return QELMap_GetMapCenter(v, d, d); }},
      {"WorldToScreen", [&] { return QELMap_WorldToScreen(v, 1, 1, i, i); }},
      {"ScreenToWorld", [&] { return QELMap_ScreenToWorld(v, 1, 1, d, d); }},
      {"DrawMBRAll", [] { return QELMap_DrawMBRAll(nullptr, 0, 0, 10, 10, 0, 0, 1, 1, false); }},
      {"StopCameraAnimation", [] { return QELMap_StopCameraAnimation(nullptr, -1); }},
      {"GetMapMoveMode", [&] { return QELMap_GetMapMoveMode(v, mode); }},
      {"TranslateRender", [] { return QELMap_TranslateRender(nullptr, 1, 2, 3, 4); }},
      {"ScaleRender", [] { return QELMap_ScaleRender(nullptr, 1, 2, 3); }},
      {"RotateRender", [] { return QELMap_RotateRender(nullptr, 1, 2, 3); }},
      {"TiltRender", [] { return QELMap_TiltRender(nullptr, 1); }},
      {"InitRenderValues", [] { return QELMap_InitRenderValues(nullptr, 1, 2, 3); }},
      {"SetShowTrafficInfoOnMap", [] { return QELMap_SetShowTrafficInfoOnMap(nullptr, true); }},
      {"GetShowTrafficInfoOnMap", [&] { return QELMap_GetShowTrafficInfoOnMap(v, b); }},
      {"SetTrafficInfoFilterOut", [] { return QELMap_SetTrafficInfoFilterOut(nullptr, {1, 2}); }},
      {"SetShowCctv", [] { return QELMap_SetShowCctv(nullptr, true); }},
      {"GetCctvScale", [&] { return QELMap_GetCctvScale(v, f); }},
      {"SetAccidentInfoScale", [] { return QELMap_SetAccidentInfoScale(nullptr, 2); }},
      {"PauseTrafficUpdates", [] { return QELMap_PauseTrafficUpdates(nullptr); }},
      {"SetSkyType", [] { return QELMap_SetSkyType(nullptr, 1); }},
      {"GetSkyType", [&] { return QELMap_GetSkyType(v, i); }},
      {"SetStackGroupVisibility", [] { return QELMap_SetStackGroupVisibility(nullptr, "g", true); }},
      {"UpdateLocation", [] { return QELMap_UpdateLocation(nullptr, QELLocationData{}); }},
      {"HitObject", [] { return QELMap_HitObject(nullptr, 1, 1, 0); }},
      {"SetMapClient", [] { return QELMap_SetMapClient(nullptr, nullptr); }},
      {"ShowCalloutPopup", [] { return QELMap_ShowCalloutPopup(nullptr, 1, 2, 3, 4, "t"); }},
      {"RemoveCalloutPopup", [] { return QELMap_RemoveCalloutPopup(nullptr, true); }},
      {"MoveMapToShowRectIntoER", [] { return QELMap_MoveMapToShowRectIntoER(nullptr, Rect<float>(0, 0, 5, 5), false); }},
      {"MoveMapToShowRectIntoER id", [] { return QELMap_MoveMapToShowRectIntoER(nullptr, 1u, OBJECT_TYPE_MARKER, false); }},
      {"StartRouteTileDownload", [] { return QELMap_StartRouteTileDownload(nullptr, {{1.0, 2.0}}); }},
      {"QELScreen_Add", [] { return QELScreen_Add(nullptr, 1, Rect<short>(0, 0, 1, 1), nullptr); }},
      {"QELScreen_Update rect", [] { return QELScreen_Update(nullptr, 1, Rect<short>(0, 0, 1, 1)); }},
      {"QELScreen_Update image", [] { return QELScreen_Update(nullptr, 1, static_cast<Image*>(nullptr)); }},
      {"QELScreen_SetVisible", [] { return QELScreen_SetVisible(nullptr, 1, true); }},
      {"QELScreen_SetTouchable", [] { return QELScreen_SetTouchable(nullptr, 1, true); }},
      {"QELScreen_Remove", [] { return QELScreen_Remove(nullptr, 1); }},
      {"QELScreen_RemoveAll", [] { return QELScreen_RemoveAll(nullptr); }},
      {"QELScreen_Render", [] { return QELScreen_Render(nullptr); }},
      {"MMRenderer_SetDrawMMStatus", [] { return QELMap_MMRenderer_SetDrawMMStatus(nullptr, true); }},
      {"MMRenderer_AddMMData", [] { return QELMap_MMRenderer_AddMMData(nullptr, MMR_Point{}, MMR_Point{}); }},
      {"MMRenderer_ClearMMData", [] { return QELMap_MMRenderer_ClearMMData(nullptr); }},
      {"MMRenderer_AddNetworkData", [] { return QELMap_MMRenderer_AddNetworkData(nullptr, MMR_Network{}); }},
      {"MMRenderer_RemoveNetworkData", [] { return QELMap_MMRenderer_RemoveNetworkData(nullptr, 1); }},
      {"MMRenderer_UpdateLinkColor", [] { return QELMap_MMRenderer_UpdateLinkColor(nullptr, 1, 2, 3); }},
      {"MMRenderer_AddRectData", [] { return QELMap_MMRenderer_AddRectData(nullptr, MMR_Rect{}); }},
      {"MMRenderer_ClearRectData", [] { return QELMap_MMRenderer_ClearRectData(nullptr); }},
  };
  for (const auto& c : refused) EXPECT_FALSE(c.call()) << c.name;
  // Exact comparison is right for the floating-point markers: 4.5 and 2.5 have exact binary forms
  // and nothing is calculated with them.
  EXPECT_EQ(f, 4.5f);
  EXPECT_TRUE(b);
  EXPECT_EQ(i, 9);
  EXPECT_EQ(s, 3);
  EXPECT_EQ(uc, 8);
  EXPECT_EQ(ui, 6u);
  EXPECT_EQ(d, 2.5);
  EXPECT_EQ(mode, MOVE_MODE_FOLLOW);

  // The three that answer true for a null handle, and the record left alone.
  EXPECT_TRUE(QELMap_SetMapStyle(nullptr, "night"));
  EXPECT_TRUE(QELMap_StopRouteTileDownload(nullptr));
  QELRenderData data;
  // The answer is true although nothing is filled in, so a caller cannot tell from it that the
  // record is fresh. The 42 shows that the old contents stay.
  data.map.vertices = 42;
  EXPECT_TRUE(QELMap_GetRenderData(nullptr, data));
  EXPECT_EQ(data.map.vertices, 42);
  CameraOptions options;
  options.hasCenter = true;
  // The centre is set beforehand to show that asking a null view for its camera does not reset the
  // options.
  options.center = {1, 2};
  QELMap_GetCameraPosition(nullptr, options);
  EXPECT_EQ(options.center.x, 1);
  // The results of these last calls are not checked; the test is that each returns without
  // touching the null view.
  QELMap_MoveCamera(nullptr, options);
  QELMap_SetRendererClient(nullptr, nullptr);
  QELMap_SetFillColorOnMap(nullptr, Color<unsigned char>{1, 2, 3, 4});
  QELMap_SetMapEffectiveRegion(nullptr, 0, 0, 10, 10);
}

// A null view takes no image; the caller keeps it.
TEST_F(ApiErrors, NullViewLeavesTheImageToTheCaller) {
  // A consistent one-pixel image: 4 bytes per row times 1 row gives size 4. Its fields give no
  // other reason for a refusal, so the null view must be the cause.
  auto* image = new Image;
  image->width = image->height = 1;
  image->stride = 4;
  image->size = 4;
  image->pixels = new uint8_t[4]{1, 2, 3, 4};
  EXPECT_FALSE(QELScreen_Add(nullptr, 3, Rect<short>(0, 0, 1, 1), image));
  // Reads the last byte after the refusal; a memory checker would report this if the call had
  // freed the pixels.
  EXPECT_EQ(image->pixels[3], 4);
  // The pixels go first, because their pointer is stored in the image. Had the call taken
  // ownership, these two lines would free the memory twice.
  delete[] image->pixels;
  delete image;
}

// A folder without a configuration package loads nothing, reports the
// loader's code, and the engine still cannot start.
TEST_F(ApiErrors, StoredConfigurationThatDoesNotLoad) {
  // mkdtemp replaces the six X characters in place, so this must be a writable array and not a
  // pointer to a literal.
  char tmpl[] = "/tmp/qel_noconfig_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  QELStoredConfiguration stored;
  // None of these folders is created, so the loader finds no package under any of them.
  stored.root = dir + "/root/";
  stored.data = dir + "/data";
  stored.cache = dir + "/cache";
  stored.offline = dir + "/offline";
  // Starts below zero, so the check for a positive code passes only if the loader really wrote
  // one.
  int code = -1;
  EXPECT_FALSE(QEL_LoadStoredConfiguration(stored, code));
  EXPECT_GT(code, 0);
  // The failed load must not leave a half-read configuration active, or this start would have
  // something to work with.
  EXPECT_FALSE(QEL_InitEngine());
  // Clearing answers true even though the load before it failed.
  EXPECT_TRUE(QEL_ClearActiveConfiguration());
  // The checks since the folder was made are EXPECTs, so this cleanup is reached even when one of
  // them fails.
  FileUtil::removeDirectoryTree(dir.c_str(), false);
}

}  // namespace
}  // namespace qel
