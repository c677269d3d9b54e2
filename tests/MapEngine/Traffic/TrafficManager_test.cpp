/*
 * Drives TrafficManager through a TrafficTestContext, whose renderer, markers and picker the tests
 * inspect. Calls that change drawing state post tasks, and a test plays the GL thread by calling
 * runTrafficRenderTasks, so checks placed before and after that call show what is deferred. Feed
 * data is mostly handed straight to the manager's current handler in place of a download; the last
 * test fetches it from a local server. The TrafficDownloader singleton has to exist before
 * handlers register with it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <rapidjson/document.h>

#include "MCL/parser/SettingConfiguration.h"
#include "MapEngine/Marker/MarkerPoint.h"
#include "MapEngine/Traffic/KrvLinkMatchFilter.h"
#include "MapEngine/Traffic/KrvLinkUnmatchFilter.h"
#include "MapEngine/Traffic/TrafficData.h"
#include "MapEngine/Traffic/TrafficDownloader.h"
#include "TrafficFeedBytes.h"
#include "TrafficFeedConfig.h"
#include "support/LocalHttpServer.h"
#include "support/SmallStack.h"
#include "TrafficTestContext.h"

namespace qel {
namespace {

using test::TrafficTestContext;

TEST(TrafficManagerTasks, FiveAFrameInPostingOrder) {
  TrafficTestContext context;
  TrafficManager& traffic = *context.traffic;
  std::vector<int> order;
  for (int i = 0; i < 7; ++i) {
    // Only task 6 asks for another result: the first run covers 0 to 4 and returns false, the
    // second covers 5 and 6 and returns true.
    traffic.postTrafficRenderTask([&order, i](ViewContext*) {
      order.push_back(i);
      return i == 6;
    });
  }
  EXPECT_EQ(context.renderer.requests, 7);  // one frame request per task
  EXPECT_FALSE(traffic.runTrafficRenderTasks(nullptr));
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(traffic.pendingTaskCount(), 2u);
  EXPECT_TRUE(traffic.runTrafficRenderTasks(nullptr));
  EXPECT_EQ(order.size(), 7u);

  // A task posting a task: run in the same frame while the budget lasts.
  int nested = 0;
  // The inner task is queued while the queue is being run, so the queue must allow posting from
  // inside a task.
  traffic.postTrafficRenderTask([&](ViewContext*) {
    traffic.postTrafficRenderTask([&](ViewContext*) {
      ++nested;
      return false;
    });
    return false;
  });
  EXPECT_FALSE(traffic.runTrafficRenderTasks(nullptr));
  EXPECT_EQ(nested, 1);
}

TEST(TrafficManagerFilters, IdsAndInstallation) {
  // The repeated 4 collapses, leaving two link ids in the filter.
  const uint32_t ids[] = {4, 4, 9};
  KrvLinkMatchFilter match(ids, 3);
  KrvLinkUnmatchFilter unmatch(std::set<int>{4});
  // Ids are handed out in order of construction, so this holds only while no other filter is built
  // between the two.
  EXPECT_EQ(unmatch.filterId, match.filterId + 1);
  EXPECT_GE(match.filterId, 1);
  EXPECT_EQ(match.linkIds.size(), 2u);
  EXPECT_TRUE(match.check(9));
  EXPECT_FALSE(match.check(5));
  EXPECT_FALSE(unmatch.check(4));
  EXPECT_TRUE(unmatch.check(5));
  // With nothing to exclude, an unmatch filter lets every link through.
  EXPECT_TRUE(KrvLinkUnmatchFilter(std::set<int>{}).check(4));

  TrafficTestContext context;
  auto filter = std::make_shared<KrvLinkUnmatchFilter>(std::set<int>{1});
  context.traffic->setKrvLinkFilter(filter);
  EXPECT_EQ(context.traffic->getKrvLinkFilter(), nullptr);  // installed by the GL thread's task
  context.traffic->runTrafficRenderTasks(nullptr);
  EXPECT_EQ(context.traffic->getKrvLinkFilter(), filter);
  // Removing a filter takes the same path as installing one: a null is posted and takes effect
  // when the tasks run.
  context.traffic->setKrvLinkFilter(nullptr);
  context.traffic->runTrafficRenderTasks(nullptr);
  EXPECT_EQ(context.traffic->getKrvLinkFilter(), nullptr);
}

// Gives each test a fresh downloader. A context declared in a test body is destroyed before
// TearDown, so the manager goes away while the singleton still exists; downloader() may be used
// only between SetUp and TearDown.
class TrafficManagerDownloaderTest : public ::testing::Test {
 protected:
  void SetUp() override { TrafficDownloader::createInstance(); }
  void TearDown() override { TrafficDownloader::destroyInstance(); }
  TrafficDownloader& downloader() { return *TrafficDownloader::getInstance(); }
};

TEST_F(TrafficManagerDownloaderTest, HandlerSharedByStacksAndPaused) {
  TrafficTestContext context;
  TrafficManager& traffic = *context.traffic;
  traffic.pauseUpdates();
  // Both calls return the same handler and each adds a reference, so each needs its own unref.
  auto first = traffic.refTrafficDataHandler();
  auto second = traffic.refTrafficDataHandler();
  EXPECT_EQ(first, second);
  EXPECT_EQ(first->refCount, 2);
  EXPECT_FALSE(downloader().hasTrafficListener(first));  // made while paused: not registered
  // Pauses do not add up: this second one is undone, along with the first, by a single resume.
  traffic.pauseUpdates();
  traffic.resumeUpdates();  // one resume restores it
  EXPECT_TRUE(downloader().hasTrafficListener(first));

  auto stranger = std::make_shared<TrafficDataHandler>(std::weak_ptr<TrafficManager>());
  // Giving back a handler the manager did not hand out must leave the count of the shared one
  // alone.
  traffic.unref(stranger);
  EXPECT_EQ(first->refCount, 2);
  // The count goes from 2 to 1 here and the registration stays; the next unref brings it to 0,
  // which unregisters the handler and clears the current one.
  traffic.unref(first);
  EXPECT_TRUE(downloader().hasTrafficListener(first));
  traffic.unref(second);
  EXPECT_FALSE(downloader().hasTrafficListener(first));
  EXPECT_EQ(traffic.currentTrafficDataHandler(), nullptr);

  // Downloads reach the handler's data through a task; failures change nothing.
  auto handler = traffic.refTrafficDataHandler();
  auto data = std::make_shared<TrafficData>(5, "h");
  // A failed download, or a success without data, posts no task, so whatever the handler holds
  // stays in place.
  handler->onTrafficDataDownloaded(false, data);
  handler->onTrafficDataDownloaded(true, nullptr);
  EXPECT_EQ(traffic.pendingTaskCount(), 0u);
  handler->onTrafficDataDownloaded(true, data);
  EXPECT_EQ(handler->trafficData, nullptr);
  traffic.runTrafficRenderTasks(nullptr);
  EXPECT_EQ(handler->trafficData, data);
  traffic.unref(handler);
}

// Parses each value as JSON and stores it under its item name, handing ownership of the document
// to the settings.
std::shared_ptr<SettingConfiguration> settingsWith(const std::map<std::string, std::string>& items) {
  auto settings = std::make_shared<SettingConfiguration>();
  for (const auto& item : items) {
    auto doc = std::make_unique<rapidjson::Document>();
    doc->Parse(item.second.c_str());
    settings->store(item.first, std::move(doc));
  }
  return settings;
}

// Two cameras that differ in id, location and live address. The direction, offer, vodUrl and
// lastCctvTime fields stay unset, which the hit record test relies on.
std::shared_ptr<const CctvDataMap> cameras() {
  auto map = std::make_shared<CctvDataMap>();
  for (int id : {21, 22}) {
    auto cam = std::make_shared<stCctvInfo>();
    cam->id = id;
    cam->roadCate = 3;
    cam->road = "Ring";
    cam->location = "Bridge " + std::to_string(id);
    cam->liveUrl = "https://v/" + std::to_string(id);
    cam->minLevel = 10;
    cam->maxLevel = 18;
    (*map)[id] = cam;
  }
  return map;
}

// Four accidents under key0 to key3. Two share kind A, and Z has no icon entry in the built-in
// table, so they yield three markers.
std::shared_ptr<const AccidentDataMap> accidents() {
  auto map = std::make_shared<AccidentDataMap>();
  const char kinds[] = {'A', 'A', 'B', 'Z'};
  for (int i = 0; i < 4; ++i) {
    auto a = std::make_shared<stAccidentInfo>();
    a->kind = static_cast<uint8_t>(kinds[i]);
    a->contents = "notice " + std::to_string(i);
    a->source = "police";
    (*map)["key" + std::to_string(i)] = a;
  }
  return map;
}

TEST_F(TrafficManagerDownloaderTest, CctvMarkersAnswerTapsWithHitType4) {
  TrafficTestContext context;
  // The entry allows levels 0 to 23 while the cameras ask for 10 to 18, so the marker's minimum of
  // 10 below shows that the camera's own level counts.
  context.configuration = test::makeFeedConfiguration(
      {}, "", settingsWith({{"CCTV_INFO", R"({"cam":{"name":"CCTV","icon":"CCTV_ICON:cam","level":[0,23]}})"}}));
  TrafficManager& traffic = *context.traffic;
  traffic.setShowCctv(true);
  // The handler exists once cameras are shown, so it can be fetched only after setShowCctv(true).
  auto handler = traffic.currentCctvDataHandler();
  ASSERT_TRUE(handler);
  EXPECT_TRUE(downloader().hasCctvListener(handler));
  // Stands in for a finished download; the markers appear when the posted task runs.
  handler->onDataDownloaded(true, cameras());
  traffic.runTrafficRenderTasks(nullptr);
  ASSERT_EQ(traffic.getCctvMarkers().size(), 2u);
  EXPECT_EQ(context.markers.markerCount(), 2u);

  const uint32_t id = traffic.getCctvMarkers().begin()->first;
  auto marker = std::dynamic_pointer_cast<MarkerPoint>(context.markers.findMarker(static_cast<int32_t>(id)));
  ASSERT_TRUE(marker);
  const MarkerPointOptions& options = marker->pointOptions();
  EXPECT_TRUE(options.touchable);
  EXPECT_TRUE(options.useStyleIcon);
  EXPECT_EQ(options.iconCode, "CCTV_ICON");
  EXPECT_EQ(options.iconName, "cam");
  EXPECT_EQ(options.minViewLevel, 10);
  EXPECT_EQ(options.showPriority, 403.0f);

  // Goes through the marker itself, so the link from a pick to the manager's tap handling is
  // tested along with the hit record.
  marker->onPicked(Vector2<double>(0.0, 0.0), 0, 0);
  ASSERT_EQ(context.picker.shown.size(), 1u);
  const HitRecord& hit = context.picker.shown[0];
  EXPECT_EQ(hit.objectType, 4);
  EXPECT_EQ(hit.text, "Bridge 21");
  EXPECT_EQ(hit.properties.at("pkey"), PropertyValue(int32_t(21)));
  EXPECT_EQ(hit.properties.at("objectId"), PropertyValue(static_cast<int32_t>(id)));
  EXPECT_EQ(hit.properties.at("liveUrl"), PropertyValue(std::string("https://v/21")));
  // The properties must be present as strings even where the camera left the field empty; at()
  // throws on a missing key.
  for (const char* key : {"roadName", "direction", "offer", "vodUrl", "lastCctvTime"})
    EXPECT_EQ(hit.properties.at(key).index(), kPropertyString) << key;
  // A marker id the manager does not know is reported as not handled.
  EXPECT_FALSE(traffic.onCctvMarkerTapped(id + 1000, nullptr));

  // The new scale reaches markers already on the map, without new data.
  traffic.setCctvScale(1.5f);
  EXPECT_EQ(marker->pointOptions().scale, 1.5f);
  // Hiding removes the markers and the registration.
  traffic.setShowCctv(false);
  EXPECT_EQ(context.markers.markerCount(), 0u);
  EXPECT_FALSE(downloader().hasCctvListener(handler));
  // Data still in flight for the old handler shows nothing.
  traffic.setShowCctv(true);
  // The old handler is still alive through the local pointer, but it is no longer the current one,
  // so its cameras are dropped.
  handler->onDataDownloaded(true, cameras());
  traffic.runTrafficRenderTasks(nullptr);
  EXPECT_EQ(context.markers.markerCount(), 0u);
}

TEST_F(TrafficManagerDownloaderTest, AccidentTablesAndPreference) {
  TrafficTestContext context;
  TrafficManager& traffic = *context.traffic;
  // No "ACCIDENT_INFO": the built-in table of five.
  context.configuration = test::makeFeedConfiguration({}, "", settingsWith({}));
  // A has both levels and takes 10 and 19; B has a single number, which is ignored, so its minimum
  // stays 0. The text is set before the tasks run, since the table is ready only after them.
  context.renderState.applyProperties({{"debug.accident.preference", R"({"A":[10,19],"B":[10]})"}});
  traffic.setShowAccidentInfo(true);
  traffic.currentAccidentDataHandler()->onAccidentDataDownloaded(true, accidents());
  traffic.runTrafficRenderTasks(nullptr);
  ASSERT_EQ(traffic.getAccidentIconTable().size(), 5u);
  EXPECT_EQ(traffic.getAccidentIconTable()[0].iconImage, "NII_01");
  // Type Z has no entry: three markers, in key order.
  ASSERT_EQ(traffic.getAccidentMarkers().size(), 3u);
  EXPECT_EQ(traffic.getAccidentIconTable()[0].minLevel, 10);
  EXPECT_EQ(traffic.getAccidentIconTable()[0].maxLevel, 19);
  EXPECT_EQ(traffic.getAccidentIconTable()[1].minLevel, 0);
  for (const auto& entry : traffic.getAccidentMarkers()) {
    // The tap handler is called directly with the marker id, and each call adds one record to the
    // picker.
    ASSERT_TRUE(traffic.onAccidentMarkerTapped(entry.first, nullptr));
    const HitRecord& hit = context.picker.shown.back();
    EXPECT_EQ(hit.objectType, 3);
    EXPECT_EQ(hit.properties.at("objectId"), PropertyValue(static_cast<int32_t>(entry.first)));
    EXPECT_EQ(hit.properties.at("contents"), PropertyValue(entry.second->contents));
    EXPECT_EQ(hit.properties.at("imagePath"), PropertyValue(std::string()));
  }
  // Korean for "accident": the title is neither the contents nor the source of the record.
  EXPECT_EQ(context.picker.shown[0].text, "사고");

  struct Case {
    const char* json;
    size_t size;
    bool hasB;
  };
  // Slots are counted from 'A'. B is slot 1 and fits in five; G is slot 6 and gives 6 + 5 = 11;
  // the lower-case a is slot 32 and gives 37. A slot without an entry of its own answers null,
  // which is why B is missing from the first two tables.
  const Case tables[] = {
      {R"({"A":{"name":"a"},"G":{"name":"g"}})", 11, false},
      {R"({"a":{"name":"lower"}})", 37, false},
      {R"({"B":{"name":"b"}})", 5, true},
  };
  for (const Case& c : tables) {
    context.configuration = test::makeFeedConfiguration({}, "", settingsWith({{"ACCIDENT_INFO", c.json}}));
    traffic.loadAccidentIconTable();
    EXPECT_EQ(traffic.getAccidentIconTable().size(), c.size) << c.json;
    EXPECT_EQ(traffic.accidentEntryForType('B') != nullptr, c.hasB) << c.json;
  }
  // A type below 'A' would be slot -1 and must answer null instead of reaching in front of the
  // table.
  EXPECT_EQ(traffic.accidentEntryForType('A' - 1), nullptr);
  // An item that is present but not an object gives an empty table, whereas an absent item brings
  // in the built-in five.
  context.configuration = test::makeFeedConfiguration({}, "", settingsWith({{"ACCIDENT_INFO", "[1]"}}));
  traffic.loadAccidentIconTable();
  EXPECT_TRUE(traffic.getAccidentIconTable().empty());
}

// A preference text nested far deeper than any real one is read without
// recursion on a worker-sized stack; the built-in levels stay.
TEST_F(TrafficManagerDownloaderTest, DeeplyNestedAccidentPreferenceIsIgnored) {
  const int depth = 100000;
  // The first text breaks off and is not valid JSON; the second is valid, but the value for A is
  // not a pair of numbers.
  for (const std::string& preference :
       {"{\"A\":" + std::string(depth, '['), "{\"A\":" + std::string(depth, '[') + std::string(depth, ']') + "}"}) {
    TrafficTestContext context;
    TrafficManager& traffic = *context.traffic;
    context.configuration = test::makeFeedConfiguration({}, "", settingsWith({}));
    context.renderState.applyProperties({{"debug.accident.preference", preference}});
    traffic.setShowAccidentInfo(true);
    traffic.currentAccidentDataHandler()->onAccidentDataDownloaded(true, accidents());
    // Only this call runs on the small stack, because the preference is read while the posted
    // tasks run.
    ASSERT_TRUE(test::runOnSmallStack([&] { traffic.runTrafficRenderTasks(nullptr); }));
    ASSERT_EQ(traffic.getAccidentIconTable().size(), 5u);
    EXPECT_EQ(traffic.getAccidentIconTable()[0].minLevel, 0);
    EXPECT_EQ(traffic.getAccidentMarkers().size(), 3u);
  }
}

// Lets the test wait for the first successful accident download and ignores the data itself.
class AccidentWaiter : public IAccidentDownloaderCallback {
 public:
  // Once set, the flag stays set: a later failure does not clear it.
  void onAccidentDataDownloaded(bool ok, std::shared_ptr<const AccidentDataMap>) override { arrived = arrived || ok; }
  // Atomic because the test polls it while the callback may come on another thread.
  std::atomic<bool> arrived{false};
};

// Showing accidents while the downloader already holds them: the markers come
// at once, without waiting for a download.
TEST(TrafficManagerOverlays, ShownFromTheDownloadersLatestData) {
  const std::string body = test::accidentList({{"K1", "s", 'A', "c", 0, 0, 0}, {"K2", "s", 'E', "c", 0, 0, 0}});
  // The handler captures body by reference; body is declared first and so outlives the server.
  test::LocalHttpServer server([&](const test::ReceivedRequest&) {
    test::ScriptedResponse s;
    s.body = body;
    return s;
  });
  TrafficDownloader* downloader = TrafficDownloader::createInstance();
  // The local server speaks plain HTTP, which has to be allowed by property for its address to be
  // used.
  downloader->start(test::makeFeedConfiguration(
      {{"accidentData", server.url("/acc")}, {TrafficDownloader::kAllowPlainHttpProperty, "true"}}, ""));
  auto waiter = std::make_shared<AccidentWaiter>();
  downloader->addAccidentListener(waiter);
  // Waits at most 1000 times 10 ms, about ten seconds, and stops as soon as data has arrived.
  for (int i = 0; i < 1000 && !waiter->arrived; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(waiter->arrived);
  {
    // Created only now, when the downloader already holds the list, and scoped so that the manager
    // is gone before the singleton is destroyed.
    TrafficTestContext context;
    context.configuration = test::makeFeedConfiguration({}, "", settingsWith({}));
    context.traffic->setShowAccidentInfo(true);
    // No tasks were run by hand since the call above, so the markers must have been made inside
    // it. Kinds A and E both have built-in entries, hence two.
    EXPECT_EQ(context.traffic->getAccidentMarkers().size(), 2u);
    // Hidden and shown again: a new handler, again with the latest data at once.
    auto first = context.traffic->currentAccidentDataHandler();
    context.traffic->setShowAccidentInfo(false);
    EXPECT_EQ(context.markers.markerCount(), 0u);
    context.traffic->setShowAccidentInfo(true);
    EXPECT_NE(context.traffic->currentAccidentDataHandler(), first);
    EXPECT_EQ(context.traffic->getAccidentMarkers().size(), 2u);
    context.traffic->setAccidentInfoScale(2.0f);
    for (const auto& entry : context.traffic->getAccidentMarkers()) {
      auto marker = std::dynamic_pointer_cast<MarkerPoint>(context.markers.findMarker(int32_t(entry.first)));
      ASSERT_TRUE(marker);
      EXPECT_EQ(marker->pointOptions().scale, 2.0f);
    }
  }
  // The waiter is taken off the list before the downloader goes away. This test does not use the
  // fixture, so it has to destroy the singleton itself.
  downloader->removeAccidentListener(waiter);
  TrafficDownloader::destroyInstance();
}

}  // namespace
}  // namespace qel
