/*
 * Loads one style sheet per style item from a directory and checks the resulting map styles, the
 * fixed styles and the notice given to listeners. The sheets are read in item order and the first
 * failure ends the load, keeping what was read before it. A successful load calls the registered
 * listeners, and a listener added afterwards is called during its registration. The fixture
 * creates the items and a temporary directory, while each test decides which sheets exist.
 */
#include "MapEngine/MapViewEngine/StyleConfiguration.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <thread>

#include "MCL/parser/ApplicationConfiguration.h"
#include "support/LogCapture.h"

namespace {

// The counter is atomic so that tests can read it without the mutex. It is still raised under the
// mutex, so that a waiter cannot check the count and then miss the notification.
struct CountingListener : qel::StyleConfigurationLoadedListener {
  std::atomic<int> calls{0};
  std::mutex m;
  std::condition_variable cv;
  void onStyleConfigurationLoaded() override {
    std::lock_guard<std::mutex> lock(m);
    ++calls;
    cv.notify_all();
  }
  // Returns false after ten seconds, so a notice that never arrives fails the test instead of
  // hanging it.
  bool waitFor(int n) {
    std::unique_lock<std::mutex> lock(m);
    return cv.wait_for(lock, std::chrono::seconds(10), [&] { return calls.load() >= n; });
  }
};

class StyleConfigurationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qel_style_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    std::string json = R"({"layers":[{"id":1,"name":"base","version":"1"}],"styles":[)";
    for (int i = 0; i < 3; ++i) {
      if (i) json += ",";
      json += R"({"id":"s)" + std::to_string(i) + R"(","code":"day","types":["map"],"version":"1"})";
    }
    json += "]}";
    app_ = qel::parseApplicationConfiguration(json.data(), json.size(), {});
    ASSERT_TRUE(app_);
    ASSERT_EQ(app_->getStyleItems().size(), 3u);
  }
  void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }

  // The file name is taken from the item itself, so the tests write exactly where the loader will
  // look.
  std::string pathOf(int i) { return dir_ + "/" + app_->getStyleItems()[i]->getLocalFileName(); }
  // The style name is independent of the item's id; lookups go by the name in the sheet. The
  // temporary stream closes with the statement, so the file is complete on return.
  void writeSheet(int i, const std::string& styleName) {
    std::ofstream(pathOf(i)) << R"([{"style":")" << styleName
                             << R"(","type":"map","styles":{"1":{"2":[{"geometry":{"stroke-width":"3"}}]}}}])";
  }

  std::string dir_;
  std::shared_ptr<const qel::ApplicationConfiguration> app_;
};

TEST_F(StyleConfigurationTest, SynchronousLoadTellsListenersAndFillsFixedStyles) {
  for (int i = 0; i < 3; ++i) writeSheet(i, "s" + std::to_string(i));
  auto config = qel::createStyleConfiguration(app_, dir_, true, true, true);
  ASSERT_TRUE(config);
  EXPECT_TRUE(config->isLoaded());
  EXPECT_EQ(config->getMapStyles().size(), 3u);
  ASSERT_NE(config->findMapStyle("s1", "map"), nullptr);
  EXPECT_EQ(config->findMapStyle("s1", "other"), nullptr);
  EXPECT_EQ(config->findMapStyle("s1", "map")->findStackStyle(1, 2)->getRules().size(), 1u);

  const qel::STYLE_INFO& circle = config->getCircleLabelStyle();
  EXPECT_EQ(circle.iconOffsetY, -90.0f);
  ASSERT_EQ(circle.placements.size(), 1u);
  EXPECT_TRUE(std::isnan(circle.placements[0].gapLeft));
  EXPECT_EQ(config->getPopupStyle().fontSize, 15.0f);
  EXPECT_TRUE(config->getPopupStyle().labelScaleBlocked);

  // Late listeners are told at once; twice added, told twice; one removal drops both.
  CountingListener l;
  config->addLoadedListener(&l);
  config->addLoadedListener(&l);
  config->addLoadedListener(nullptr);
  EXPECT_EQ(l.calls.load(), 2);
  // The listener is declared after the configuration and destroyed before it, so it has to be
  // removed here.
  config->removeLoadedListener(&l);
}

TEST_F(StyleConfigurationTest, MissingMiddleFileStopsTheLoad) {
  writeSheet(0, "first");
  writeSheet(2, "third");
  qel::test::LogCapture cap;
  qel::StyleConfiguration config;
  CountingListener l;
  config.addLoadedListener(&l);
  EXPECT_FALSE(config.load(app_, dir_, true));
  EXPECT_FALSE(config.isLoaded());
  // A failed load tells nobody, even though the first sheet was read.
  EXPECT_EQ(l.calls.load(), 0);
  // The style from the first sheet stays available after the failure.
  ASSERT_EQ(config.getMapStyles().size(), 1u);
  EXPECT_EQ(config.getMapStyles()[0]->getName(), "first");
  EXPECT_TRUE(cap.containsTag("StyleConfiguration", "Style Config Load Fail"));
  EXPECT_EQ(access(pathOf(2).c_str(), F_OK), 0);  // the third file is left alone

  // A broken file is removed when asked.
  std::ofstream(pathOf(1)) << "[{";
  // A new object starts without the style left from the failed load above.
  qel::StyleConfiguration again;
  EXPECT_FALSE(again.load(app_, dir_, true));
  EXPECT_NE(access(pathOf(1).c_str(), F_OK), 0);

  // The second sheet has just been deleted, so a synchronous creation that fails returns null,
  // while the call below that asks for no load returns an unloaded object.
  EXPECT_FALSE(qel::createStyleConfiguration(app_, dir_, false, true, true));
  auto unloaded = qel::createStyleConfiguration(app_, dir_, false, false, false);
  ASSERT_TRUE(unloaded);
  EXPECT_FALSE(unloaded->isLoaded());
  EXPECT_FALSE(qel::StyleConfiguration().load(nullptr, dir_, false));
}

TEST_F(StyleConfigurationTest, BackgroundLoadTellsListenerOnce) {
  for (int i = 0; i < 3; ++i) writeSheet(i, "s" + std::to_string(i));
  CountingListener l;
  auto config = qel::createStyleConfiguration(app_, dir_, false, true, false);
  ASSERT_TRUE(config);
  // The background load may end before or after this registration; in both cases the listener has
  // to be told once.
  config->addLoadedListener(&l);
  ASSERT_TRUE(l.waitFor(1));
  // A listener may remove itself while being told: it is not called with the lock held.
  struct SelfRemoving : qel::StyleConfigurationLoadedListener {
    qel::StyleConfiguration* c = nullptr;
    int calls = 0;
    void onStyleConfigurationLoaded() override {
      ++calls;
      c->removeLoadedListener(this);
    }
  } self;
  // The pointer has to be set before registration, because the callback runs inside the call that
  // adds the listener.
  self.c = config.get();
  config->addLoadedListener(&self);
  EXPECT_EQ(self.calls, 1);
  // Registering a second listener must not notify the first one again.
  EXPECT_EQ(l.calls.load(), 1);
  config->removeLoadedListener(&l);
}

}  // namespace
