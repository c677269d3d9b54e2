/*
 * Checks which log calls get through and how their lines look, by capturing the output with
 * LogCapture. The enabled flag and the maximum level outlive a single test, so tests that change
 * them hold a LogStateGuard.
 */
#include "base/Log.h"

#include <android/log.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/LogCapture.h"

namespace {

// Restores the defaults when the test ends, even through a failed ASSERT. Without it later tests
// would inherit a disabled log or a higher level.
struct LogStateGuard {
  ~LogStateGuard() {
    qel::logSetEnabled(true);
    qel::logSetMaxLevel(0);
  }
};

TEST(Log, DefaultsPassOnlyLevelZeroAtErrorPriority) {
  qel::test::LogCapture cap;
  qel::logPrint(1, "T", "dropped");
  qel::logPrint(0, "T", "kept %d", 7);
  auto lines = cap.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].priority, ANDROID_LOG_ERROR);
  EXPECT_EQ(lines[0].tag, "T");
  EXPECT_EQ(lines[0].text, "kept 7");
}

TEST(Log, DisabledOrNullFormatReachesNothing) {
  LogStateGuard guard;
  qel::test::LogCapture cap(true);
  // Logging is still enabled here, so it is the null format alone that suppresses the line.
  qel::logError("T", nullptr);
  qel::logSetEnabled(false);
  qel::logError("T", "off");
  EXPECT_EQ(cap.count(), 0u);
}

TEST(Log, CallbackCutsAt511Characters) {
  qel::test::LogCapture cap(true);
  std::string big(600, 'x');
  qel::logError("T", "%s", big.c_str());
  auto lines = cap.lines();
  ASSERT_EQ(lines.size(), 1u);
  // The remaining 89 characters are dropped and not continued on a second line.
  EXPECT_EQ(lines[0].text.size(), 511u);
}

TEST(Log, MaxLevelAcceptsOnlyZeroToFour) {
  LogStateGuard guard;
  // An out-of-range level is ignored, not clamped: clamping 5 would give 4, but the level stays 0.
  qel::logSetMaxLevel(5);
  EXPECT_EQ(qel::logGetMaxLevel(), 0);
  qel::logSetMaxLevel(-1);
  EXPECT_EQ(qel::logGetMaxLevel(), 0);
  qel::logSetMaxLevel(4);
  qel::test::LogCapture cap;
  for (int level = 0; level <= 5; ++level) qel::logPrint(level, "T", "l%d", level);
  auto lines = cap.lines();
  ASSERT_EQ(lines.size(), 5u);
  // The Android priority is 6 minus the level, from error for 0 down to verbose for 4. Level 5
  // prints nothing, hence five lines from six calls.
  const int expected[5] = {6, 5, 4, 3, 2};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(lines[i].priority, expected[i]);
}

TEST(Log, AssertAndLocatedLineShapes) {
  qel::test::LogCapture cap;
  // A failed assertion logs and lets execution go on; one that holds logs nothing, so two lines
  // result in total.
  QEL_ASSERT(1 == 2);
  QEL_ASSERT(true);
  QEL_LOG_LOCATED("value %d", 42);
  auto lines = cap.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].tag, "QEL");
  // The source path is the one inside the repository, whatever the build folder.
  EXPECT_EQ(lines[0].text.rfind("QEL_ASSERT(tests/base/Log_test.cpp:TestBody:", 0), 0u) << lines[0].text;
  EXPECT_EQ(lines[0].text.back(), ' ');
  // "[hh:mm:ss.mmm][Log_test.cpp][TestBody:NN] value 42"
  const std::string& located = lines[1].text;
  EXPECT_EQ(located[0], '[');
  // The time takes 12 characters after the opening bracket, which puts the closing one at index
  // 13.
  EXPECT_EQ(located[13], ']');
  EXPECT_NE(located.find("][Log_test.cpp][TestBody:"), std::string::npos);
  EXPECT_NE(located.find("] value 42"), std::string::npos);
}

}  // namespace
