// Per-view hub of live traffic: the view's listeners on the engine-wide
// downloader, the current link filter, the CCTV and accident overlays, and
// the queue through which other threads hand work to the GL thread (at most
// five tasks a frame).
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "MapEngine/Traffic/TrafficFeedCallbacks.h"
#include "MapEngine/Traffic/TrafficFeedRecords.h"

namespace qel {

class KrvLinkFilter;
class MapEngineContext;
class POIObjectData;
class PolygonizedTrafficLine;
class RendererObserverDelegate;
class TrafficDownloader;
class TrafficManager;
class ViewContext;

class TrafficDataHandler : public ITrafficDownloaderCallback, public std::enable_shared_from_this<TrafficDataHandler> {
 public:
  explicit TrafficDataHandler(std::weak_ptr<TrafficManager> owner) : manager(std::move(owner)) {}
  void onTrafficDataDownloaded(bool success, std::shared_ptr<TrafficData> data) override;

  std::weak_ptr<TrafficManager> manager;
  // Written and read on the GL thread only.
  std::shared_ptr<TrafficData> trafficData;
  int64_t refCount = 1;
};

class TrafficManager : public std::enable_shared_from_this<TrafficManager> {
 public:
  using RenderTask = std::function<bool(ViewContext*)>;
  static constexpr int kTasksPerFrame = 5;

  class AccidentDataHandler : public IAccidentDownloaderCallback,
                              public std::enable_shared_from_this<AccidentDataHandler> {
   public:
    explicit AccidentDataHandler(std::weak_ptr<TrafficManager> owner) : manager(std::move(owner)) {}
    void onAccidentDataDownloaded(bool success, std::shared_ptr<const AccidentDataMap> data) override;
    std::weak_ptr<TrafficManager> manager;
    std::shared_ptr<const AccidentDataMap> data;
  };

  class CctvDataHandler : public ICctvDownloaderCallback, public std::enable_shared_from_this<CctvDataHandler> {
   public:
    explicit CctvDataHandler(std::weak_ptr<TrafficManager> owner) : manager(std::move(owner)) {}
    void onDataDownloaded(bool success, std::shared_ptr<const CctvDataMap> data) override;
    std::weak_ptr<TrafficManager> manager;
    std::shared_ptr<const CctvDataMap> data;
  };

  explicit TrafficManager(MapEngineContext* engineContext);
  ~TrafficManager();
  TrafficManager(const TrafficManager&) = delete;
  TrafficManager& operator=(const TrafficManager&) = delete;

  // GL thread: each traffic stack takes the view's congestion handler when it
  // is prepared and gives it back when it goes.
  std::shared_ptr<TrafficDataHandler> refTrafficDataHandler();
  void unref(const std::shared_ptr<TrafficDataHandler>& handler);

  std::shared_ptr<KrvLinkFilter> getKrvLinkFilter() const;
  // Any thread; the filter is installed by a task on the GL thread.
  void setKrvLinkFilter(const std::shared_ptr<KrvLinkFilter>& filter);

  // Any thread.
  void postTrafficRenderTask(RenderTask task);
  // GL thread, once per frame after the frame reset its redraw flag: runs at
  // most five tasks and asks for another frame while some remain. True when
  // a task returned true.
  bool runTrafficRenderTasks(ViewContext* viewContext);
  size_t pendingTaskCount() const;

  // API thread, under the view's API lock.
  void pauseUpdates();
  void resumeUpdates();
  bool isPaused() const { return paused.load(); }

  // Builds a traffic object's line meshes on the engine-wide worker queue.
  void addPolygonizeJob(const std::shared_ptr<PolygonizedTrafficLine>& line);

  // Overlays (GL thread).
  void setShowAccidentInfo(bool show);
  void setAccidentInfoScale(float scale);
  void setShowCctv(bool show);
  void setCctvScale(float scale);
  bool getShowAccidentInfo() const { return showAccidentInfo; }
  bool getShowCctv() const { return showCctv; }
  float getAccidentInfoScale() const { return accidentInfoScale; }
  float getCctvScale() const { return cctvScale; }
  void refreshAccidentMarkers();
  void refreshCctvMarkers();
  void loadAccidentIconTable();
  void loadCctvIconTable();
  void applyAccidentPreference();
  bool onAccidentMarkerTapped(uint32_t markerId, POIObjectData* object);
  bool onCctvMarkerTapped(uint32_t markerId, POIObjectData* object);
  const TrafficIconInfo* accidentEntryForType(int typeLetter) const;
  const TrafficIconInfo* cctvEntryAt(int index) const;

  const std::map<uint32_t, std::shared_ptr<const stAccidentInfo>>& getAccidentMarkers() const { return accidentMarkers; }
  const std::map<uint32_t, std::shared_ptr<const stCctvInfo>>& getCctvMarkers() const { return cctvMarkers; }
  const std::vector<TrafficIconInfo>& getAccidentIconTable() const { return accidentIconTable; }
  std::shared_ptr<TrafficDataHandler> currentTrafficDataHandler() const;
  std::shared_ptr<AccidentDataHandler> currentAccidentDataHandler() const;
  std::shared_ptr<CctvDataHandler> currentCctvDataHandler() const;

  // The built-in accident icon table for configurations without "ACCIDENT_INFO".
  static std::vector<TrafficIconInfo> defaultAccidentIconTable();

 private:
  // The downloader's calls for one overlay feed: start and stop listening,
  // and the feed's current data.
  template <class Callback, class Data>
  struct OverlayFeed {
    void (TrafficDownloader::*listen)(const std::shared_ptr<Callback>&);
    void (TrafficDownloader::*unlisten)(const std::shared_ptr<Callback>&);
    std::shared_ptr<const Data> (TrafficDownloader::*current)() const;
  };

  // Shows or hides an overlay's feed: a shown overlay gets a handler that
  // listens (unless updates are paused) and starts from the feed's current
  // data; a hidden one stops listening and drops its handler.
  template <class Handler, class Callback, class Data>
  void switchOverlayFeed(bool show, bool& shown, std::shared_ptr<Handler>& handler,
                         const OverlayFeed<Callback, Data>& feed);
  template <class Record>
  void removeMarkers(std::map<uint32_t, std::shared_ptr<const Record>>& markers);
  template <class Record>
  void rescaleMarkers(const std::map<uint32_t, std::shared_ptr<const Record>>& markers, float scale);

  // The handler pointers and the paused flag are shared between the API thread
  // (pause, resume) and the GL thread (handler creation); this guards them.
  mutable std::mutex handlerMutex;
  std::shared_ptr<TrafficDataHandler> trafficDataHandler;
  std::shared_ptr<KrvLinkFilter> linkFilter;
  mutable std::mutex taskMutex;
  std::deque<RenderTask> renderTasks;
  std::map<uint32_t, std::shared_ptr<const stAccidentInfo>> accidentMarkers;
  bool showAccidentInfo = false;
  float accidentInfoScale = 1.0f;
  std::shared_ptr<AccidentDataHandler> accidentDataHandler;
  std::vector<TrafficIconInfo> accidentIconTable;
  bool showCctv = false;
  float cctvScale = 1.0f;
  std::map<uint32_t, std::shared_ptr<const stCctvInfo>> cctvMarkers;
  std::shared_ptr<CctvDataHandler> cctvDataHandler;
  std::vector<TrafficIconInfo> cctvIconTable;
  std::atomic<bool> paused{false};
  MapEngineContext* engineContext;
  std::weak_ptr<RendererObserverDelegate> rendererObserver;
};

}  // namespace qel
