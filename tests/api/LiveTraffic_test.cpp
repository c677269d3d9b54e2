// Live traffic through the public API: the sample city's road links drawn in
// the colours of the congestion feed that a loopback server serves.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

#include "api/ApiTestSupport.h"
#include "gl/HeadlessGLContext.h"
#include "qel/QELAPI.h"
#include "render/ConfigurationFolder.h"
#include "samplemap/SampleCity.h"
#include "samplemap/SampleStyle.h"
#include "support/LocalHttpServer.h"

namespace qel {
namespace {

constexpr int kWidth = 240;
constexpr int kHeight = 240;

class Frames : public MapRendererClient {
 public:
  void requestRender() override {
    std::lock_guard<std::mutex> lock(mutex);
    pending = true;
    wake.notify_all();
  }
  bool waitFor(int ms) {
    std::unique_lock<std::mutex> lock(mutex);
    wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return pending; });
    return std::exchange(pending, false);
  }

 private:
  std::mutex mutex;
  std::condition_variable wake;
  bool pending = false;
};

std::string congestionFor(uint32_t link, char code) {
  std::string s = "SAMPLE-CITY!";
  auto u32 = [&s](uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) s.push_back(char(v >> shift));
  };
  u32(1);
  u32(link);
  s += std::string("\0\0\0", 3);
  s.push_back(code);
  return s;
}

// The stored application document names the feeds relative to the host's
// base address; the test points them at its own server.
bool pointFeedsAt(const std::string& mapDir, const std::string& base) {
  for (const auto& entry : std::filesystem::recursive_directory_iterator(mapDir)) {
    if (entry.path().filename() != "application.conf") continue;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    std::string doc = text.str();
    const std::string from = R"("congestionData":"traffic/congestion")";
    const size_t at = doc.find(from);
    if (at == std::string::npos) return false;
    doc.replace(at, from.size(),
                R"("congestionData":")" + base + R"(/traffic/congestion","trafficAllowPlainHttp":"true")");
    std::ofstream(entry.path()) << doc;
    return true;
  }
  return false;
}

class LiveTraffic : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(map_.ok) << "qel-sample-map failed";
    probes_ = tools::makeSampleCity().probes;
    ASSERT_NE(probes_.avenueLink, 0u);
    server_ = std::make_unique<test::LocalHttpServer>([this](const test::ReceivedRequest& r) {
      test::ScriptedResponse s;
      if (r.path != "/traffic/congestion") {
        s.status = 404;
        return s;
      }
      s.body = congestionFor(probes_.avenueLink, '4');
      s.gzip = true;
      return s;
    });
    ASSERT_TRUE(pointFeedsAt(map_.path, server_->url("")));
    std::string error;
    ASSERT_TRUE(tools::loadAndActivate(tools::configurationFolderAt(map_.path), &error)) << error;
    ASSERT_TRUE(QEL_InitEngine());
    ASSERT_TRUE(QEL_SetTileDiskCacheMode(kTileDBOfflineOnly));
    gl_ = std::make_unique<platform::HeadlessGLContext>(kWidth, kHeight);
    ASSERT_TRUE(gl_->valid()) << gl_->error();
    ASSERT_TRUE(gl_->makeCurrent());
    ASSERT_TRUE(QELMap_CreateView(kWidth, kHeight, view_));
    QELMap_SetRendererClient(view_, &frames_);
    ASSERT_TRUE(QELMap_InitGL(view_));
    ASSERT_TRUE(QELMap_SetScreenSize(view_, kWidth, kHeight));
    ASSERT_TRUE(QELMap_SetViewLevel(view_, 17, 0, false));
    ASSERT_TRUE(QELMap_MapMoveTo(view_, probes_.avenue.x, probes_.avenue.y, false));
  }
  void TearDown() override {
    if (view_ != nullptr) {
      EXPECT_TRUE(QELMap_DestroyView(view_));
    }
    EXPECT_TRUE(QEL_Destroy());
    tools::deactivateConfiguration();
    server_.reset();
  }
  void frame() {
    QELMap_RenderScene(view_);
    QELScreen_Render(view_);
  }
  // Frames until the engine asks for none for a while.
  void renderUntilSettled() {
    frame();
    for (int i = 0; i < 200 && frames_.waitFor(1000); ++i) frame();
  }
  std::array<uint8_t, 4> colourAt(double x, double y) {
    int sx = -1, sy = -1;
    EXPECT_TRUE(QELMap_WorldToScreen(view_, x, y, sx, sy));
    return gl_->readPixel(sx, kHeight - 1 - sy);
  }

  test::SampleMapDir map_;
  tools::CityProbes probes_;
  std::unique_ptr<test::LocalHttpServer> server_;
  std::unique_ptr<platform::HeadlessGLContext> gl_;
  Frames frames_;
  void* view_ = nullptr;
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

}  // namespace
}  // namespace qel
