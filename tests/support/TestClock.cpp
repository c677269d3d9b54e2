/*
 * Feeds the engine's elapsed clock from one process-wide atomic, so time moves only through set()
 * and advance().
 */
#include "support/TestClock.h"

#include <atomic>

#include "base/TimeUtil.h"

namespace qel::test {
namespace {
std::atomic<double> g_now{0.0};
double readClock() { return g_now.load(); }
}  // namespace

TestClock::TestClock(double startMs) {
  // Stored before the source is installed, so the first reading is already startMs.
  g_now.store(startMs);
  qel::setElapsedClockSource(&readClock);
}
TestClock::~TestClock() { qel::setElapsedClockSource(nullptr); }
void TestClock::advance(double ms) { g_now.store(g_now.load() + ms); }
void TestClock::set(double ms) { g_now.store(ms); }
double TestClock::now() const { return g_now.load(); }

}  // namespace qel::test
