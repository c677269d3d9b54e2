#pragma once

#include "MapEngine/MapViewEngine/MapEngineContext.h"
#include "base/Profiler.h"
#include "base/Watcher.h"

namespace qel {

// Opens a section of the render-time stop-watch for its lifetime, when the
// profiler has one.
class RenderTimeSection {
 public:
  RenderTimeSection(MapEngineContext* context, int id) : id_(id) {
    Profiler* profiler = context ? context->getProfiler() : nullptr;
    watch_ = profiler ? profiler->getWatcher(Profiler::kRenderTime) : nullptr;
    if (watch_) watch_->beginSection(id_);
  }
  ~RenderTimeSection() {
    if (watch_) watch_->endSection(id_);
  }
  RenderTimeSection(const RenderTimeSection&) = delete;
  RenderTimeSection& operator=(const RenderTimeSection&) = delete;

 private:
  Watcher* watch_;
  int id_;
};

}  // namespace qel
