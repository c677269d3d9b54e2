// Per-view live traffic: the CCTV and accident switches and the queue of render
// tasks that the frame runs on the GL thread. The traffic subsystem adds the
// congestion lines and overlays.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace qel {

class KrvLinkFilter;
class MapEngineContext;
class ViewContext;

class TrafficManager : public std::enable_shared_from_this<TrafficManager> {
 public:
  using RenderTask = std::function<void(const std::shared_ptr<ViewContext>&)>;
  static constexpr size_t kTasksPerFrame = 5;

  explicit TrafficManager(MapEngineContext* engineContext);
  ~TrafficManager();
  TrafficManager(const TrafficManager&) = delete;
  TrafficManager& operator=(const TrafficManager&) = delete;

  void setShowCctv(bool show);
  void setShowAccident(bool show);
  void setCctvScale(float scale);
  void setAccidentScale(float scale);
  void pauseUpdates();
  void resumeUpdates();
  bool getShowCctv() const;
  bool getShowAccident() const;
  float getCctvScale() const;
  float getAccidentScale() const;
  bool isPaused() const;

  void setLinkFilter(std::shared_ptr<KrvLinkFilter> filter);
  std::shared_ptr<KrvLinkFilter> getLinkFilter() const;

  // Queued from any thread; run on the GL thread by runTrafficRenderTasks.
  void postRenderTask(RenderTask task);
  // Runs at most kTasksPerFrame tasks; true when tasks remain.
  bool runRenderTasks(const std::shared_ptr<ViewContext>& viewContext);
  size_t pendingTasks() const;

 private:
  MapEngineContext* engineContext;
  mutable std::mutex mutex;
  std::deque<RenderTask> tasks;
  std::shared_ptr<KrvLinkFilter> linkFilter;
  bool showCctv = false;
  bool showAccident = false;
  float cctvScale = 1.0f;
  float accidentScale = 1.0f;
  bool paused = false;
};

void setKrvLinkFilter(TrafficManager* manager, std::shared_ptr<KrvLinkFilter> filter);
// Runs the queued tasks of the frame and asks for another frame while some remain.
void runTrafficRenderTasks(TrafficManager* manager, const std::shared_ptr<ViewContext>& viewContext);

}  // namespace qel
