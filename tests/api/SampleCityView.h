// Fixture of the API tests that look at the sample city: the engine started
// through the public API on the sample map's configuration (tiles from the
// disk cache only) and one view drawn on a headless GL context.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "api/ApiTestSupport.h"
#include "host/HeadlessGLContext.h"
#include "qel/QELAPI.h"
#include "render/ConfigurationFolder.h"

namespace qel::test {

// How long the engine may ask for no frame before a view counts as settled, and
// the longest a settling may take. Under ThreadSanitizer the tile workers run
// many times slower, and on a busy machine a second can pass between two
// finished tiles while more are still coming.
#if defined(__SANITIZE_THREAD__)
#define QEL_TEST_SLOW_THREADS 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QEL_TEST_SLOW_THREADS 1
#endif
#endif
#if defined(QEL_TEST_SLOW_THREADS)
constexpr int kSettledQuietMs = 3000;
constexpr int kSettleLimitSeconds = 60;
#else
constexpr int kSettledQuietMs = 1000;
constexpr int kSettleLimitSeconds = 30;
#endif

// Notes the engine's requests for another frame.
class FrameRequests : public MapRendererClient {
 public:
  void requestRender() override {
    std::lock_guard<std::mutex> lock(mutex);
    pending = true;
    wake.notify_all();
  }
  // True when a frame was asked for within ms.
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

class SampleCityView : public ::testing::Test {
 protected:
  SampleCityView(int width, int height) : width_(width), height_(height) {}

  // Loads and activates the sample map's configuration, starts the engine and
  // opens the view at view level `level`, centred on (x, y). Call it through
  // ASSERT_NO_FATAL_FAILURE.
  void startEngineWithView(uint8_t level, double x, double y) {
    std::string error;
    ASSERT_TRUE(tools::loadAndActivate(tools::configurationFolderAt(map_.path), &error)) << error;
    ASSERT_TRUE(QEL_InitEngine());
    ASSERT_TRUE(QEL_SetTileDiskCacheMode(kTileDBOfflineOnly));
    ASSERT_NO_FATAL_FAILURE(openView(width_, height_));
    ASSERT_TRUE(QELMap_SetViewLevel(view_, level, 0, false));
    ASSERT_TRUE(QELMap_MapMoveTo(view_, x, y, false));
  }

  // A view of the given size on its own headless context.
  void openView(int width, int height) {
    width_ = width;
    height_ = height;
    gl_ = std::make_unique<platform::HeadlessGLContext>(width, height);
    ASSERT_TRUE(gl_->valid()) << gl_->error();
    ASSERT_TRUE(gl_->makeCurrent());
    ASSERT_TRUE(QELMap_CreateView(width, height, view_));
    QELMap_SetRendererClient(view_, &frames_);
    ASSERT_TRUE(QELMap_InitGL(view_));
    ASSERT_TRUE(QELMap_SetScreenSize(view_, width, height));
  }

  // A view of another size in place of the first (the engine keeps running).
  void replaceView(int width, int height) {
    ASSERT_TRUE(QELMap_DestroyView(view_));
    view_ = nullptr;
    openView(width, height);
  }

  void TearDown() override {
    if (view_ != nullptr) {
      EXPECT_TRUE(QELMap_DestroyView(view_));
    }
    EXPECT_TRUE(QEL_Destroy());
    EXPECT_FALSE(QEL_IsInit());
    tools::deactivateConfiguration();
  }

  void frame() {
    QELMap_RenderScene(view_);
    QELScreen_Render(view_);
  }

  // Frames until the engine asks for none for a while: every tile has arrived and
  // every fade has ended. Bounded by time, not by a count of frames: on a fast
  // machine a half-second fade takes several hundred frames.
  void renderUntilSettled() {
    frame();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kSettleLimitSeconds);
    while (std::chrono::steady_clock::now() < end && frames_.waitFor(kSettledQuietMs)) frame();
  }

  // The colour drawn at a map point.
  std::array<uint8_t, 4> colourAt(double x, double y) {
    int sx = -1, sy = -1;
    EXPECT_TRUE(QELMap_WorldToScreen(view_, x, y, sx, sy)) << x << "," << y;
    return gl_->readPixel(sx, height_ - 1 - sy);
  }

  int width_;
  int height_;
  SampleMapDir map_;
  std::unique_ptr<platform::HeadlessGLContext> gl_;
  FrameRequests frames_;
  void* view_ = nullptr;
};

}  // namespace qel::test
