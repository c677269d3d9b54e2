/*
 * Accumulates the time spent in each section of a frame and logs the totals when the frame ends.
 * beginSection stamps a start time in the section's current ring item, endSection adds the time
 * since then, and report logs the items and moves each ring on to a cleared one. While the watcher
 * is disabled these three do nothing.
 */
#include "base/StopWatch.h"

#include <cinttypes>
#include <string>

#include "base/Log.h"
#include "base/TimeUtil.h"

namespace qel {

namespace {
constexpr const char* kTag = "QELStopWatch";
constexpr int kMaxIndentLevels = 10;
}  // namespace

StopWatch::Section* StopWatch::findSection(int sectionId) const {
  for (const auto& s : mSections) {
    if (s->id == sectionId) return s.get();
  }
  return nullptr;
}

// The section must have begun once already; an unknown id clears the trigger, and report then
// suppresses no frame.
void StopWatch::setTriggerSection(int sectionId) { mTrigger = findSection(sectionId); }

void StopWatch::beginSection(int sectionId) {
  if (!mEnabled) return;
  Section* section = findSection(sectionId);
  if (section == nullptr) {
    auto created = std::make_unique<Section>();
    created->id = sectionId;
    created->ring.resize(kRingSize);
    section = created.get();
    // Sections live on the heap, so mTrigger stays valid when the vector grows.
    mSections.push_back(std::move(created));
  }
  TimingItem& item = section->current();
  item.frame = mFrame;
  item.start = getPreciseElapsedMilliseconds();
  section->depth = mDepth;
  ++mDepth;
}

void StopWatch::endSection(int sectionId) {
  if (!mEnabled) return;
  Section* section = findSection(sectionId);
  if (section == nullptr) {
    logError(kTag, "%s section is not exist", profileSectionName(sectionId));
    return;
  }
  TimingItem& item = section->current();
  // Adding sums repeated runs in one frame: 2 ms and then 3 ms give 5 ms.
  item.elapsed += getPreciseElapsedMilliseconds() - item.start;
  if (mDepth > 0) --mDepth;
}

void StopWatch::report() {
  if (!mEnabled || mSections.empty()) return;
  const bool quiet = mTrigger != nullptr && mTrigger->current().elapsed < kTriggerThresholdMs;
  if (!quiet) {
    logError(kTag, "========= start ==========");
    for (const auto& s : mSections) {
      const TimingItem& item = s->current();
      const int levels = s->depth > kMaxIndentLevels ? kMaxIndentLevels : s->depth;
      const std::string indent(static_cast<size_t>(levels) * 3, ' ');
      logError(kTag, "[%" PRId64 "]%s%s  [%.2f ms]", item.frame, indent.c_str(), profileSectionName(s->id),
               item.elapsed);
    }
    logError(kTag, "========= end ==========\n");
  }
  for (const auto& s : mSections) {
    s->current().done = true;
    s->last = s->current();
    s->position = (s->position + 1) % kRingSize;
    s->current() = TimingItem{};
  }
  // A begin left without its end would otherwise indent the following frames.
  mDepth = 0;
}

}  // namespace qel
