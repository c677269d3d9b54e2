#include "MapEngine/Traffic/TrafficManager.h"

#include "MapEngine/MapViewEngine/MapEngineContext.h"
#include "MapEngine/MapViewEngine/RendererObserverDelegate.h"
#include "MapEngine/MapViewEngine/ViewContext.h"
#include "MapEngine/Traffic/KrvLinkFilter.h"

namespace qel {

TrafficManager::TrafficManager(MapEngineContext* context) : engineContext(context) {}

TrafficManager::~TrafficManager() {
  std::lock_guard<std::mutex> lock(mutex);
  tasks.clear();
}

#define QEL_TRAFFIC_FIELD(Setter, Getter, field, type) \
  void TrafficManager::Setter(type v) {                \
    std::lock_guard<std::mutex> lock(mutex);           \
    field = v;                                         \
  }                                                    \
  type TrafficManager::Getter() const {                \
    std::lock_guard<std::mutex> lock(mutex);           \
    return field;                                      \
  }
QEL_TRAFFIC_FIELD(setShowCctv, getShowCctv, showCctv, bool)
QEL_TRAFFIC_FIELD(setShowAccident, getShowAccident, showAccident, bool)
QEL_TRAFFIC_FIELD(setCctvScale, getCctvScale, cctvScale, float)
QEL_TRAFFIC_FIELD(setAccidentScale, getAccidentScale, accidentScale, float)
#undef QEL_TRAFFIC_FIELD

void TrafficManager::pauseUpdates() {
  std::lock_guard<std::mutex> lock(mutex);
  paused = true;
}

void TrafficManager::resumeUpdates() {
  std::lock_guard<std::mutex> lock(mutex);
  paused = false;
}

bool TrafficManager::isPaused() const {
  std::lock_guard<std::mutex> lock(mutex);
  return paused;
}

void TrafficManager::setLinkFilter(std::shared_ptr<KrvLinkFilter> filter) {
  std::lock_guard<std::mutex> lock(mutex);
  linkFilter = std::move(filter);
}

std::shared_ptr<KrvLinkFilter> TrafficManager::getLinkFilter() const {
  std::lock_guard<std::mutex> lock(mutex);
  return linkFilter;
}

void TrafficManager::postRenderTask(RenderTask task) {
  if (!task) return;
  {
    std::lock_guard<std::mutex> lock(mutex);
    tasks.push_back(std::move(task));
  }
  if (engineContext) {
    if (auto observer = engineContext->getRendererObserver()) observer->requestRender();
  }
}

bool TrafficManager::runRenderTasks(const std::shared_ptr<ViewContext>& viewContext) {
  for (size_t i = 0; i < kTasksPerFrame; ++i) {
    RenderTask task;
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (tasks.empty()) return false;
      task = std::move(tasks.front());
      tasks.pop_front();
    }
    task(viewContext);
  }
  if (pendingTasks() == 0) return false;
  if (engineContext) {
    if (auto observer = engineContext->getRendererObserver()) observer->requestRender();
  }
  return true;
}

size_t TrafficManager::pendingTasks() const {
  std::lock_guard<std::mutex> lock(mutex);
  return tasks.size();
}

void setKrvLinkFilter(TrafficManager* manager, std::shared_ptr<KrvLinkFilter> filter) {
  if (manager) manager->setLinkFilter(std::move(filter));
}

void runTrafficRenderTasks(TrafficManager* manager, const std::shared_ptr<ViewContext>& viewContext) {
  if (manager) manager->runRenderTasks(viewContext);
}

}  // namespace qel
