/*
 * Keeps measuring objects in a fixed table of slots and hands them a running frame number.
 * Enabling makes the watcher when its slot is empty, while disabling and lookup only find an
 * existing one.
 */
#include "base/Profiler.h"

#include "base/RenderDataWatcher.h"
#include "base/StopWatch.h"

namespace qel {

Profiler::Profiler(MapEngineContext* context) : mWatchers(kWatcherSlots), mContext(context) {
  (void)mContext;
  (void)mReserved;
}

Profiler::~Profiler() = default;

Watcher* Profiler::createWatcher(int index) {
  if (index < 0 || index >= kWatcherSlots) return nullptr;
  std::unique_ptr<Watcher>& slot = mWatchers[static_cast<size_t>(index)];
  if (!slot) {
    if (index == kRenderTime) slot = std::make_unique<StopWatch>();
    if (index == kRenderData) slot = std::make_unique<RenderDataWatcher>();
  }
  return slot.get();
}

void Profiler::enableWatcher(int index) {
  if (Watcher* w = createWatcher(index)) w->enable();
}

void Profiler::disableWatcher(int index) {
  if (Watcher* w = getWatcher(index)) w->disable();
}

Watcher* Profiler::getWatcher(int index) const {
  if (index < 0 || index >= kWatcherSlots) return nullptr;
  return mWatchers[static_cast<size_t>(index)].get();
}

void Profiler::nextFrame() {
  for (const auto& w : mWatchers) {
    // Watchers get the number before it is counted up: the first call hands out 0 and leaves
    // mFrame at 1.
    if (w) w->setFrame(mFrame);
  }
  ++mFrame;
}

}  // namespace qel
