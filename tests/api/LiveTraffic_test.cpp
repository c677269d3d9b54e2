// Live traffic through the public API: the sample city's road links drawn in
// the colours of the congestion feed that a loopback server serves.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "api/ApiTestSupport.h"
#include "api/SampleCityView.h"
#include "host/HeadlessGLContext.h"
#include "qel/MapClient.h"
#include "qel/QELAPI.h"
#include "qel/QELSettingAPI.h"
#include "qel/QELUtilAPI.h"
#include "render/ConfigurationFolder.h"
#include "samplemap/SampleCity.h"
#include "samplemap/SampleStyle.h"
#include "support/LocalHttpServer.h"
#include "support/TrafficFeed.h"

namespace qel {
namespace {

constexpr int kWidth = 240;
constexpr int kHeight = 240;

class LiveTraffic : public test::SampleCityView {
 protected:
  LiveTraffic() : SampleCityView(kWidth, kHeight) {}

  void SetUp() override {
    ASSERT_TRUE(map_.ok) << "qel-sample-map failed";
    probes_ = tools::makeSampleCity().probes;
    ASSERT_NE(probes_.avenueLink, 0u);
    server_ = std::make_unique<test::LocalHttpServer>([this](const test::ReceivedRequest& r) {
      test::ScriptedResponse s;
      if (r.path == "/traffic/cctv.json") {
        s.body = cctvFeed();
        return s;
      }
      if (r.path != "/traffic/congestion") {
        s.status = 404;
        return s;
      }
      s.body = test::congestionFeed({{probes_.avenueLink, '4'}});
      s.gzip = true;
      return s;
    });
    ASSERT_TRUE(test::pointFeedsAt(map_.path, server_->url("")));
    ASSERT_NO_FATAL_FAILURE(startEngineWithView(17, probes_.avenue.x, probes_.avenue.y));
    // The avenue probe is some 27 px from the City Hall POI at this level, in
    // reach of its label, and where that label goes depends on the order the
    // tiles arrive in: with POIs hidden, the probe and the taps on it see only
    // the road and the camera icon.
    ASSERT_TRUE(QELMap_Setting_SetShowPOI(view_, false));
  }
  void TearDown() override {
    SampleCityView::TearDown();
    server_.reset();
  }

  // One camera standing on the avenue, at the middle of the view.
  std::string cctvFeed() {
    double lon = 0, lat = 0;
    EXPECT_TRUE(QELMap_Util_MetersToLonLat(probes_.avenue.x, probes_.avenue.y, lon, lat));
    char text[512];
    std::snprintf(text, sizeof text,
                  R"({"cctvs":[{"id":%d,"roadCate":"1","minLevel":6,"maxLevel":19,"road":"Avenue",)"
                  R"("location":"Avenue bridge","liveUrl":"https://cams.example/live/%d",)"
                  R"("longitude":%.9f,"latitude":%.9f}]})",
                  kCameraKey, kCameraKey, lon, lat);
    return text;
  }
  static constexpr int kCameraKey = 4711;

  tools::CityProbes probes_;
  std::unique_ptr<test::LocalHttpServer> server_;
};

TEST_F(LiveTraffic, CongestionColoursTheSampleRoads) {
  const tools::Rgb primary = tools::roadLook(tools::kPrimary).fill;
  renderUntilSettled();
  auto before = colourAt(probes_.avenue.x, probes_.avenue.y);
  EXPECT_TRUE(test::near({before[0], before[1], before[2], before[3]}, primary.r, primary.g, primary.b));

  // Shown: the avenue's link has code 3 in the feed, drawn in the style's "bad" colour.
  ASSERT_TRUE(QELMap_SetShowTrafficInfoOnMap(view_, true));
  bool coloured = false;
  std::array<uint8_t, 4> got{};
  for (int i = 0; i < 50 && !coloured; ++i) {
    renderUntilSettled();
    got = colourAt(probes_.avenue.x, probes_.avenue.y);
    coloured = test::near({got[0], got[1], got[2], got[3]}, 241, 82, 42);
    if (!coloured) frames_.waitFor(100);
  }
  EXPECT_TRUE(coloured) << int(got[0]) << "," << int(got[1]) << "," << int(got[2]);
  if (!coloured) gl_->writePng(std::string(QEL_TEST_OUTPUT_DIR) + "/LiveTraffic_shown.png");
  EXPECT_GE(server_->requestCount(), 1);

  // Hidden: the traffic layer's tiles go and the road shows again.
  ASSERT_TRUE(QELMap_SetShowTrafficInfoOnMap(view_, false));
  renderUntilSettled();
  got = colourAt(probes_.avenue.x, probes_.avenue.y);
  EXPECT_TRUE(test::near({got[0], got[1], got[2], got[3]}, primary.r, primary.g, primary.b))
      << int(got[0]) << "," << int(got[1]) << "," << int(got[2]);
}

class TapClient : public MapClient {
 public:
  void changeMyPosition(double, double) override {}
  void changeViewLevel(uint8_t, uint32_t) override {}
  void changeRotationAngle(float) override {}
  void changeTiltAngle(float) override {}
  void hitObject(int32_t type, int32_t, const HitRecord& record, bool*, double, double) override {
    std::lock_guard<std::mutex> lock(mutex);
    hits.push_back({type, record});
  }
  void hitCalloutPopup(int32_t, int32_t, const HitRecord&, double, double) override {}
  void cameraAnimationBegan() override {}
  void cameraAnimationEnded() override {}
  void userGestureBegan() override {}
  void userGestureEnded(bool) override {}

  std::vector<std::pair<int32_t, HitRecord>> take() {
    std::lock_guard<std::mutex> lock(mutex);
    return std::exchange(hits, {});
  }

 private:
  std::mutex mutex;
  std::vector<std::pair<int32_t, HitRecord>> hits;
};

// The camera icon of the sample bundle: a teal disc.
bool isCameraIcon(const std::array<uint8_t, 4>& p) { return test::near({p[0], p[1], p[2], p[3]}, 20, 150, 170); }

TEST_F(LiveTraffic, CameraIconIsDrawnAndAnswersTaps) {
  TapClient client;
  ASSERT_TRUE(QELMap_SetMapClient(view_, &client));
  renderUntilSettled();
  EXPECT_FALSE(isCameraIcon(colourAt(probes_.avenue.x, probes_.avenue.y)));

  ASSERT_TRUE(QELMap_SetShowCctv(view_, true));
  bool drawn = false;
  std::array<uint8_t, 4> got{};
  for (int i = 0; i < 50 && !drawn; ++i) {
    renderUntilSettled();
    got = colourAt(probes_.avenue.x, probes_.avenue.y);
    drawn = isCameraIcon(got);
    if (!drawn) frames_.waitFor(100);
  }
  EXPECT_TRUE(drawn) << int(got[0]) << "," << int(got[1]) << "," << int(got[2]);
  if (!drawn) gl_->writePng(std::string(QEL_TEST_OUTPUT_DIR) + "/LiveTraffic_camera.png");

  // A tap on the icon reaches the host as a camera with its key.
  int sx = 0, sy = 0;
  ASSERT_TRUE(QELMap_WorldToScreen(view_, probes_.avenue.x, probes_.avenue.y, sx, sy));
  EXPECT_TRUE(QELMap_HitObject(view_, static_cast<float>(sx), static_cast<float>(sy), 0));
  auto hits = client.take();
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].first, 4);
  EXPECT_EQ(hits[0].second.text, "Avenue bridge");
  auto key = hits[0].second.properties.find("pkey");
  ASSERT_NE(key, hits[0].second.properties.end());
  EXPECT_EQ(std::get<int32_t>(key->second), kCameraKey);
  EXPECT_EQ(std::get<std::string>(hits[0].second.properties.at("liveUrl")), "https://cams.example/live/4711");

  // Hidden: the icon goes and the same tap is a plain map tap.
  ASSERT_TRUE(QELMap_SetShowCctv(view_, false));
  renderUntilSettled();
  got = colourAt(probes_.avenue.x, probes_.avenue.y);
  EXPECT_FALSE(isCameraIcon(got)) << int(got[0]) << "," << int(got[1]) << "," << int(got[2]);
  EXPECT_FALSE(QELMap_HitObject(view_, static_cast<float>(sx), static_cast<float>(sy), 0));
  hits = client.take();
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].first, -1);
  ASSERT_TRUE(QELMap_SetMapClient(view_, nullptr));
}

}  // namespace
}  // namespace qel
