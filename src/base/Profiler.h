// Per-view profiler: up to three watchers by index (0 the stop watch, 1 the
// render-data watcher, 2 never filled).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace qel {

class MapEngineContext;
class Watcher;

class Profiler {
 public:
  static constexpr int kRenderTime = 0;
  static constexpr int kRenderData = 1;
  static constexpr int kWatcherSlots = 3;

  explicit Profiler(MapEngineContext* context);
  Profiler(const Profiler&) = delete;
  Profiler& operator=(const Profiler&) = delete;
  virtual ~Profiler();

  // Makes the watcher of an empty slot 0 or 1; returns the slot's watcher.
  Watcher* createWatcher(int index);
  void enableWatcher(int index);
  void disableWatcher(int index);
  // The watcher of index 0..2, or null.
  Watcher* getWatcher(int index) const;
  // Gives every watcher the frame number, then counts the frame.
  void nextFrame();

  int64_t frameCounter() const { return mFrame; }

 private:
  std::vector<std::unique_ptr<Watcher>> mWatchers;
  MapEngineContext* mContext;
  bool mReserved = false;
  int64_t mFrame = 0;
};

}  // namespace qel
