/*
 * Adds up drawing counts per section in a ring of counters and closes each section's entry when a
 * report runs. Both add methods reach the open entry through sectionLocked, which makes a section
 * on first use and must be called with the mutex held. The report marks the entry done, formats it
 * and advances the ring, which copies it to the place getCounters reads from.
 */
#include "base/RenderDataWatcher.h"

#include <cinttypes>
#include <cstdio>
#include <string>

#include "base/Log.h"

namespace qel {

void RenderDataWatcher::Section::advance() {
  last = current();
  // At position 1023 the next is (1023 + 1) % 1024 = 0, so the oldest entry is cleared and used
  // again.
  position = (position + 1) % kRingSize;
  current() = Counters{};
}

RenderDataWatcher::Section& RenderDataWatcher::sectionLocked(int sectionId) {
  std::unique_ptr<Section>& slot = mSections[sectionId];
  if (!slot) {
    slot = std::make_unique<Section>();
    slot->id = sectionId;
    slot->ring.resize(kRingSize);
  }
  if (slot->current().done) slot->advance();
  return *slot;
}

void RenderDataWatcher::addDrawCounts(int sectionId, uint32_t vertices, uint32_t indices, uint32_t draws) {
  std::lock_guard<std::mutex> lock(mMutex);
  Counters& item = sectionLocked(sectionId).current();
  item.frame = mFrame;
  item.vertices += vertices;
  item.indices += indices;
  item.draws += draws;
}

void RenderDataWatcher::addTileCounts(int sectionId, uint32_t tiles, uint32_t stacks) {
  std::lock_guard<std::mutex> lock(mMutex);
  // Unlike addDrawCounts, this leaves the entry's frame number alone, so an entry with tile counts
  // only keeps frame 0 when report() compares it.
  Counters& item = sectionLocked(sectionId).current();
  item.tiles += tiles;
  item.stacks += stacks;
}

bool RenderDataWatcher::getCounters(int sectionId, Counters* out) const {
  std::lock_guard<std::mutex> lock(mMutex);
  auto it = mSections.find(sectionId);
  if (it == mSections.end()) return false;
  if (out) *out = it->second->last;
  return true;
}

void RenderDataWatcher::report() {
  std::vector<std::string> lines;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    bool print = false;
    for (auto& entry : mSections) {
      Section& s = *entry.second;
      Counters& item = s.current();
      item.done = true;
      // Once one section has counts of this frame, every later one prints too.
      if (item.frame == mFrame) print = true;
      if (print) {
        char buf[1024];
        std::snprintf(buf, sizeof buf, "[%" PRId64 "]%s  vtx:%u  idx:%u  draw:%u, tile:%u, stack:%u", item.frame,
                      profileSectionName(s.id), item.vertices, item.indices, item.draws, item.tiles, item.stacks);
        lines.emplace_back(buf);
      }
      s.advance();
    }
  }
  // Logged after unlocking so a log sink never runs under the watcher's lock.
  for (const std::string& line : lines) logError("QELDataWatch", "%s", line.c_str());
}

}  // namespace qel
