/*
 * Keeps jobs in a mutex-guarded deque, which run empties from the front in the order they were
 * pushed.
 */
#include "MapEngine/Landmark/ModelJobQueue.h"

#include "MapEngine/MapViewEngine/ViewContext.h"
#include "MapEngine/Resource/RendererObserver.h"

namespace qel {

void ModelJobQueue::push(Job job) {
  if (!job) return;
  {
    std::lock_guard<std::mutex> lock(mutex);
    jobs.push_back(std::move(job));
  }
  if (auto alive = observer.lock()) alive->requestRender();
}

bool ModelJobQueue::run(ViewContext* viewContext, int max) {
  int count = 0;
  std::unique_lock<std::mutex> lock(mutex);
  while (!jobs.empty() && count < max) {
    Job job = std::move(jobs.front());
    jobs.pop_front();
    // The lock is open while the job runs, because a job that pushes would otherwise lock the same
    // non-recursive mutex twice.
    lock.unlock();
    const bool didWork = job();  // may push further jobs
    lock.lock();
    // Jobs that return false are free: with max 5, three cancelled jobs and five uploads can all
    // run in one call.
    if (didWork) ++count;
  }
  if (count == max && !jobs.empty() && viewContext) viewContext->setNeedsRedraw(true, false);
  return count > 0;
}

size_t ModelJobQueue::size() const {
  std::lock_guard<std::mutex> lock(mutex);
  return jobs.size();
}

}  // namespace qel
