// Counts vertices, indices, draw calls, tiles and stacks per section of each
// frame. Recording and reports run on the GL thread; getCounters may be
// called from any thread, so every access to the sections takes the mutex.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "base/Watcher.h"

namespace qel {

class RenderDataWatcher : public Watcher {
 public:
  static constexpr int kRingSize = 1024;

  struct Counters {
    int64_t frame = 0;
    uint32_t vertices = 0;
    uint32_t indices = 0;
    uint32_t draws = 0;
    uint32_t tiles = 0;
    uint32_t stacks = 0;
    bool done = false;
  };

  RenderDataWatcher() = default;

  void beginSection(int) override {}
  void endSection(int) override {}
  void report() override;

  virtual void addDrawCounts(int sectionId, uint32_t vertices, uint32_t indices, uint32_t draws);
  virtual void addTileCounts(int sectionId, uint32_t tiles, uint32_t stacks);

  // The last completed counts of the section; false when it was never recorded.
  bool getCounters(int sectionId, Counters* out) const;

 private:
  struct Section {
    int id = 0;
    int position = 0;
    std::vector<Counters> ring;
    Counters last;
    Counters& current() { return ring[static_cast<size_t>(position)]; }
    void advance();
  };

  Section& sectionLocked(int sectionId);

  std::map<int, std::unique_ptr<Section>> mSections;
  mutable std::mutex mMutex;
};

}  // namespace qel
