// Base of the profiler's per-frame watchers, and the names of the sections
// they record.
#pragma once

#include <cstdint>

namespace qel {

// Display name of a profiling section id 0..60 (each begins with a blank);
// "unknown" for any other id.
const char* profileSectionName(int sectionId);

class Watcher {
 public:
  Watcher() = default;
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;
  virtual ~Watcher() = default;

  virtual void enable() { mEnabled = true; }
  virtual void disable() { mEnabled = false; }
  virtual void setFrame(int64_t frame) { mFrame = frame; }
  virtual void beginSection(int sectionId) = 0;
  virtual void endSection(int sectionId) = 0;
  // End of frame: prints the frame's report and starts the next items.
  virtual void report() = 0;

  bool isEnabled() const { return mEnabled; }
  int64_t frame() const { return mFrame; }

 protected:
  bool mEnabled = false;
  int64_t mFrame = 0;
};

}  // namespace qel
