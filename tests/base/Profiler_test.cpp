/*
 * Drives the profiler's watchers through frames and compares what they log and return. Profiler
 * hands a frame number to its watchers; StopWatch then sums the time of sections, and
 * RenderDataWatcher sums draw and tile counts. In both, the sums of a frame are logged by report,
 * which for RenderDataWatcher also makes them available to getCounters. TestClock supplies the
 * time where exact durations are compared.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/Profiler.h"
#include "base/RenderDataWatcher.h"
#include "base/StopWatch.h"
#include "support/LogCapture.h"
#include "support/TestClock.h"

namespace {

using qel::Profiler;
using qel::RenderDataWatcher;
using qel::StopWatch;
using qel::test::LogCapture;
using qel::test::TestClock;

// Filtering by tag keeps lines from other sources out of the exact comparisons.
std::vector<std::string> textsOfTag(const LogCapture& cap, const std::string& tag) {
  std::vector<std::string> out;
  for (const auto& line : cap.lines()) {
    if (line.tag == tag) out.push_back(line.text);
  }
  return out;
}

TEST(ProfilerTest, SlotsHoldOneWatcherKindEach) {
  Profiler profiler(nullptr);
  EXPECT_EQ(profiler.getWatcher(0), nullptr);
  // Slots 0 and 1 have a watcher kind. For the other indexes tried, 2, 3 and -1, the calls are
  // harmless and yield null.
  profiler.enableWatcher(2);
  EXPECT_EQ(profiler.getWatcher(2), nullptr);
  EXPECT_EQ(profiler.createWatcher(3), nullptr);
  EXPECT_EQ(profiler.getWatcher(-1), nullptr);

  // Enabling an empty slot also creates its watcher, so no createWatcher call is needed first.
  profiler.enableWatcher(0);
  auto* stop = dynamic_cast<StopWatch*>(profiler.getWatcher(0));
  ASSERT_NE(stop, nullptr);
  EXPECT_TRUE(stop->isEnabled());
  EXPECT_EQ(profiler.createWatcher(0), stop);  // kept, not replaced
  profiler.disableWatcher(0);
  EXPECT_FALSE(stop->isEnabled());
  profiler.disableWatcher(1);  // absent: nothing
  EXPECT_EQ(profiler.getWatcher(1), nullptr);
  EXPECT_NE(dynamic_cast<RenderDataWatcher*>(profiler.createWatcher(1)), nullptr);

  profiler.nextFrame();
  profiler.nextFrame();
  // Frames count from 0 and the counter holds the next number: after two calls the watchers are at
  // frame 1 and the counter at 2. Slot 1 was created but never passed to enableWatcher, and is
  // still told the frame.
  EXPECT_EQ(stop->frame(), 1);
  EXPECT_EQ(profiler.getWatcher(1)->frame(), 1);
  EXPECT_EQ(profiler.frameCounter(), 2);
}

TEST(StopWatchTest, ReportsSectionsWithNestingAndSums) {
  TestClock clock(0.0);
  Profiler profiler(nullptr);
  profiler.enableWatcher(0);
  StopWatch* watch = static_cast<StopWatch*>(profiler.getWatcher(0));
  profiler.nextFrame();  // frame 0

  LogCapture cap(true);
  // Section 3 runs inside section 28, so its time counts for both: 28 gets 2.0 + 1.5 + 1.0 = 4.5
  // ms and 3 gets 2.0 + 1.5 = 3.5 ms. The nesting shows as indentation in the report.
  watch->beginSection(28);
  watch->beginSection(3);
  clock.advance(2.0);
  watch->endSection(3);
  watch->beginSection(3);  // a second run in the same frame adds up
  clock.advance(1.5);
  watch->endSection(3);
  clock.advance(1.0);
  watch->endSection(28);
  watch->report();

  const std::vector<std::string> expected = {
      "========= start ==========",
      "[0] MAP_RENDER  [4.50 ms]",
      "[0]    POLYGON  [3.50 ms]",
      "========= end ==========\n",
  };
  EXPECT_EQ(textsOfTag(cap, "QELStopWatch"), expected);

  // The next frame starts from zero.
  cap.clear();
  profiler.nextFrame();
  watch->report();
  // Sections stay listed with their nesting although only their times were reset. The leading [0]
  // does not change either, while the frame is now 1.
  const std::vector<std::string> second = {
      "========= start ==========",
      "[0] MAP_RENDER  [0.00 ms]",
      "[0]    POLYGON  [0.00 ms]",
      "========= end ==========\n",
  };
  EXPECT_EQ(textsOfTag(cap, "QELStopWatch"), second);
}

TEST(StopWatchTest, TriggerSectionSilencesShortFrames) {
  TestClock clock(0.0);
  StopWatch watch;
  watch.enable();
  LogCapture cap(true);
  // The two durations lie on either side of the limit: 14.5 ms keeps the report silent, 16.0 ms
  // prints the start line, one section and the end line.
  for (double ms : {14.5, 16.0}) {
    cap.clear();
    watch.beginSection(28);
    clock.advance(ms);
    watch.endSection(28);
    watch.setTriggerSection(28);
    watch.report();
    EXPECT_EQ(textsOfTag(cap, "QELStopWatch").size(), ms < 15.0 ? 0u : 3u) << ms;
  }
}

TEST(StopWatchTest, UnknownAndDisabledSections) {
  StopWatch watch;
  LogCapture cap(true);
  watch.beginSection(1);  // disabled: nothing recorded
  watch.report();
  EXPECT_EQ(watch.findSection(1), nullptr);
  EXPECT_EQ(cap.count(), 0u);

  watch.enable();
  // Ending a section that was never begun logs a message with its name and records nothing. The
  // leading space belongs to the name; 99 has no name and is reported as unknown.
  watch.endSection(16);
  watch.endSection(99);
  const std::vector<std::string> expected = {" POI section is not exist", "unknown section is not exist"};
  EXPECT_EQ(textsOfTag(cap, "QELStopWatch"), expected);
  // 60 is the last index with a name of its own, and the next one already falls back to "unknown".
  EXPECT_STREQ(qel::profileSectionName(60), " BUILDING_prepareRender2D");
  EXPECT_STREQ(qel::profileSectionName(61), "unknown");
}

TEST(RenderDataWatcherTest, CountersOfTheLastReportedFrame) {
  Profiler profiler(nullptr);
  auto* data = static_cast<RenderDataWatcher*>(profiler.createWatcher(1));
  RenderDataWatcher::Counters c;
  EXPECT_FALSE(data->getCounters(10, &c));

  profiler.nextFrame();  // frame 0
  // Counts of one section add up within a frame: 100 + 10 vertices, 150 + 15 indices and 2 + 1
  // draws.
  data->addDrawCounts(10, 100, 150, 2);
  data->addDrawCounts(10, 10, 15, 1);
  data->addTileCounts(10, 4, 7);
  data->addTileCounts(3, 1, 1);  // no frame of its own
  // The section is known from its first count on, but readers see only zeros until report
  // publishes the sums.
  ASSERT_TRUE(data->getCounters(10, &c));
  EXPECT_EQ(c.vertices, 0u);  // nothing completed yet
  EXPECT_FALSE(c.done);

  profiler.nextFrame();  // frame 1: section 10 holds frame 0 counts, so no line is printed
  LogCapture cap(true);
  data->report();
  EXPECT_TRUE(textsOfTag(cap, "QELDataWatch").empty());
  ASSERT_TRUE(data->getCounters(10, &c));
  EXPECT_EQ(c.frame, 0);
  EXPECT_EQ(c.vertices, 110u);
  EXPECT_EQ(c.indices, 165u);
  EXPECT_EQ(c.draws, 3u);
  EXPECT_EQ(c.tiles, 4u);
  EXPECT_EQ(c.stacks, 7u);
  EXPECT_TRUE(c.done);
  // A null target is allowed and simply asks whether the section is known.
  EXPECT_TRUE(data->getCounters(3, nullptr));

  // Once a section has counts of the current frame, it and every later one print.
  cap.clear();
  profiler.nextFrame();  // frame 2
  data->addDrawCounts(4, 1, 2, 3);
  data->report();
  // Section 4 has counts of frame 2 and starts the output; section 10 follows with its old frame
  // number and zeros, since the previous report cleared its sums. Section 3 comes earlier and is
  // left out.
  const std::vector<std::string> expected = {
      "[2] ROAD  vtx:1  idx:2  draw:3, tile:0, stack:0",
      "[0] BUILDING  vtx:0  idx:0  draw:0, tile:0, stack:0",
  };
  EXPECT_EQ(textsOfTag(cap, "QELDataWatch"), expected);
}

TEST(RenderDataWatcherTest, ReadersOnOtherThreadsSeeWholeFrames) {
  RenderDataWatcher data;
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    RenderDataWatcher::Counters c;
    while (!stop.load()) {
      // Each draw adds three vertices, so a finished frame has 15 and 5, and an untouched one 0
      // and 0. Any other ratio means the reader caught counters halfway through an update.
      if (data.getCounters(16, &c) && c.vertices != c.draws * 3) ++torn;
    }
  });
  for (int frame = 0; frame < 2000; ++frame) {
    data.setFrame(frame);
    for (int i = 0; i < 5; ++i) data.addDrawCounts(16, 3, 0, 1);
    data.report();
  }
  // The reader uses data and torn, so it must be stopped and joined before the result is checked
  // and these locals go away.
  stop = true;
  reader.join();
  EXPECT_EQ(torn.load(), 0);
  RenderDataWatcher::Counters c;
  ASSERT_TRUE(data.getCounters(16, &c));
  // The last report must have been published whole: frame 1999 with its own five draws, not a sum
  // over frames.
  EXPECT_EQ(c.frame, 1999);
  EXPECT_EQ(c.draws, 5u);
}

}  // namespace
