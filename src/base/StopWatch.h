// Times named sections of each frame and prints them at the end of the frame.
// GL thread only; no lock.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/Watcher.h"

namespace qel {

class StopWatch : public Watcher {
 public:
  static constexpr int kRingSize = 1024;
  // A trigger section below this many milliseconds suppresses the report.
  static constexpr double kTriggerThresholdMs = 15.0;

  struct TimingItem {
    int64_t frame = 0;
    double start = 0.0;    // ms since library start
    double elapsed = 0.0;  // ms
    bool done = false;
  };

  struct Section {
    int id = 0;
    uint16_t depth = 0;
    int position = 0;
    std::vector<TimingItem> ring;
    TimingItem last;
    TimingItem& current() { return ring[static_cast<size_t>(position)]; }
  };

  StopWatch() = default;

  void beginSection(int sectionId) override;
  void endSection(int sectionId) override;
  void report() override;

  void setTriggerSection(int sectionId);
  Section* findSection(int sectionId) const;

 private:
  std::vector<std::unique_ptr<Section>> mSections;  // creation order
  uint16_t mDepth = 0;
  Section* mTrigger = nullptr;
};

}  // namespace qel
