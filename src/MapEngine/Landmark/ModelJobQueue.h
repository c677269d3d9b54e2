// Work that other threads hand to the GL thread for the model layer: the
// layer runs at most a few jobs with GL work per frame.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace qel {

class RendererObserver;
class ViewContext;

class ModelJobQueue {
 public:
  // true when the job did GL work.
  using Job = std::function<bool()>;

  explicit ModelJobQueue(std::weak_ptr<RendererObserver> frameObserver) : observer(std::move(frameObserver)) {}

  // Any thread; asks for a frame after queueing.
  void push(Job job);
  // GL thread: runs jobs until max of them did GL work; asks for another
  // frame when that limit left jobs behind. true when any job did GL work.
  bool run(ViewContext* viewContext, int max);
  size_t size() const;

 private:
  mutable std::mutex mutex;
  std::deque<Job> jobs;
  std::weak_ptr<RendererObserver> observer;
};

}  // namespace qel
