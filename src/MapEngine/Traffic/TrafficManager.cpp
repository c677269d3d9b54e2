/*
 * Connects the map engine to the live traffic feeds and draws the CCTV and accident overlays. Feed
 * handlers get new data from TrafficDownloader and pass it on as render tasks, which
 * runTrafficRenderTasks runs a limited number at a time. The overlay tasks then rebuild the
 * markers from the handler's data, and a tap on a marker opens a popup from the record kept under
 * the marker's id. handlerMutex guards the handler pointers and taskMutex the task queue; tasks
 * run with neither of them held by the runner.
 */
#include "MapEngine/Traffic/TrafficManager.h"

#include <rapidjson/document.h>

#include "MCL/parser/ConfigurationData.h"
#include "MCL/parser/JsonReader.h"
#include "MCL/parser/SettingConfiguration.h"
#include "MapEngine/MapViewEngine/HitObjectType.h"
#include "MapEngine/MapViewEngine/MapEngineContext.h"
#include "MapEngine/MapViewEngine/ViewContext.h"
#include "MapEngine/MapViewEngine/ViewRenderState.h"
#include "MapEngine/Marker/MarkerManager.h"
#include "MapEngine/Marker/MarkerPoint.h"
#include "MapEngine/Resource/RendererObserverDelegate.h"
#include "MapEngine/ServiceLayer/PickerManager.h"
#include "MapEngine/Traffic/KrvLinkFilter.h"
#include "MapEngine/Traffic/PolygonizedTrafficLine.h"
#include "MapEngine/Traffic/TrafficDownloader.h"
#include "MapEngine/Traffic/TrafficFeedParsers.h"
#include "base/AsyncTaskQueues.h"
#include "base/AsyncTaskWorkerQueue.h"
#include "base/Log.h"
#include "qel/HitRecord.h"
#include "qel/QELMarkerTypes.h"

namespace qel {

// Only queues the change. The task holds the handler itself, so the handler stays valid even if it
// is given back through unref before the task runs.
void TrafficDataHandler::onTrafficDataDownloaded(bool success, std::shared_ptr<TrafficData> data) {
  if (!success || !data) return;
  std::shared_ptr<TrafficManager> owner = manager.lock();
  if (!owner) return;
  auto self = shared_from_this();
  owner->postTrafficRenderTask([self, data](ViewContext*) {
    self->trafficData = data;
    return true;
  });
}

namespace {
// Hands an overlay feed's new data to its handler on the GL thread, and
// rebuilds the overlay's markers when the handler is still the manager's and
// the overlay is shown.
template <class Handler, class Data>
void postOverlayData(const std::shared_ptr<Handler>& self, std::shared_ptr<const Data> arrived,
                     std::shared_ptr<Handler> (TrafficManager::*current)() const, bool (TrafficManager::*shown)() const,
                     void (TrafficManager::*refresh)()) {
  std::shared_ptr<TrafficManager> owner = self->manager.lock();
  if (!owner) return;
  owner->postTrafficRenderTask([self, arrived, current, shown, refresh](ViewContext*) {
    // switchOverlayFeed may already have taken this very map from the downloader; the pointers are
    // then equal and no markers need rebuilding.
    if (self->data == arrived) return false;
    self->data = arrived;
    std::shared_ptr<TrafficManager> m = self->manager.lock();
    if (!m) return true;
    // When the overlay was switched off, or off and on again, the manager has no handler or a new
    // one, and late data for the old one must not touch the markers.
    if (((*m).*current)() != self) return false;
    if (((*m).*shown)()) ((*m).*refresh)();
    return true;
  });
}
}  // namespace

void TrafficManager::AccidentDataHandler::onAccidentDataDownloaded(bool success,
                                                                   std::shared_ptr<const AccidentDataMap> arrived) {
  if (!success || !arrived) return;
  postOverlayData(shared_from_this(), std::move(arrived), &TrafficManager::currentAccidentDataHandler,
                  &TrafficManager::getShowAccidentInfo, &TrafficManager::refreshAccidentMarkers);
}

void TrafficManager::CctvDataHandler::onDataDownloaded(bool success, std::shared_ptr<const CctvDataMap> arrived) {
  if (!success || !arrived) return;
  postOverlayData(shared_from_this(), std::move(arrived), &TrafficManager::currentCctvDataHandler,
                  &TrafficManager::getShowCctv, &TrafficManager::refreshCctvMarkers);
}

TrafficManager::TrafficManager(MapEngineContext* context) : engineContext(context) {
  if (engineContext) rendererObserver = engineContext->getRendererObserver();
}

TrafficManager::~TrafficManager() {
  // The downloader holds its listeners by shared pointer and polls a feed while it has any, so
  // handlers left registered would keep their feeds polled after the manager is gone.
  if (TrafficDownloader* downloader = TrafficDownloader::getInstance()) {
    if (accidentDataHandler) downloader->removeAccidentListener(accidentDataHandler);
    if (cctvDataHandler) downloader->removeCctvListener(cctvDataHandler);
  }
  // Queued tasks are destroyed without running. The congestion handler is
  // given back by the traffic stacks, which go before the manager.
  std::lock_guard<std::mutex> lock(taskMutex);
  renderTasks.clear();
}

// Hands out one shared congestion handler and counts its users; each call needs one matching
// unref. When there is no handler yet, a new one is registered, unless updates are paused, and
// filled with the last downloaded data so that the caller need not wait for the next poll.
std::shared_ptr<TrafficDataHandler> TrafficManager::refTrafficDataHandler() {
  std::lock_guard<std::mutex> lock(handlerMutex);
  if (trafficDataHandler) {
    ++trafficDataHandler->refCount;
    return trafficDataHandler;
  }
  auto handler = std::make_shared<TrafficDataHandler>(weak_from_this());
  if (TrafficDownloader* downloader = TrafficDownloader::getInstance()) {
    if (!paused.load()) downloader->addTrafficListener(handler);
    handler->trafficData = downloader->getTrafficData();
  }
  trafficDataHandler = handler;
  return handler;
}

void TrafficManager::unref(const std::shared_ptr<TrafficDataHandler>& handler) {
  std::lock_guard<std::mutex> lock(handlerMutex);
  // A handler that is no longer the current one is ignored, so a late release cannot lower the
  // count of its successor.
  if (!handler || handler != trafficDataHandler) return;
  if (handler->refCount <= 0) {
    logAssertion("src/MapEngine/Traffic/TrafficManager", "unref", 53);
    return;
  }
  // With two users the count goes from 2 to 1 and nothing else happens. The last release ends the
  // listening and drops the handler, so the next refTrafficDataHandler makes a fresh one.
  if (--handler->refCount == 0) {
    if (TrafficDownloader* downloader = TrafficDownloader::getInstance()) downloader->removeTrafficListener(handler);
    trafficDataHandler.reset();
  }
}

// The copy is made under the lock and keeps the handler alive for the caller even if it is dropped
// meanwhile. The two getters below work alike.
std::shared_ptr<TrafficDataHandler> TrafficManager::currentTrafficDataHandler() const {
  std::lock_guard<std::mutex> lock(handlerMutex);
  return trafficDataHandler;
}

std::shared_ptr<TrafficManager::AccidentDataHandler> TrafficManager::currentAccidentDataHandler() const {
  std::lock_guard<std::mutex> lock(handlerMutex);
  return accidentDataHandler;
}

std::shared_ptr<TrafficManager::CctvDataHandler> TrafficManager::currentCctvDataHandler() const {
  std::lock_guard<std::mutex> lock(handlerMutex);
  return cctvDataHandler;
}

// Takes no lock: linkFilter is changed by a render task, so read it on the thread that runs those
// tasks. A filter just set is not returned until its task has run.
std::shared_ptr<KrvLinkFilter> TrafficManager::getKrvLinkFilter() const { return linkFilter; }

void TrafficManager::setKrvLinkFilter(const std::shared_ptr<KrvLinkFilter>& filter) {
  // The task sits in this manager's own queue; a strong pointer in it would keep the manager alive
  // through itself.
  std::weak_ptr<TrafficManager> weak = weak_from_this();
  postTrafficRenderTask([weak, filter](ViewContext*) {
    if (auto self = weak.lock()) self->linkFilter = filter;
    return true;
  });
}

// Queues work for runTrafficRenderTasks and asks for a frame to run it in. An empty task is
// refused here because the runner calls each one unchecked.
void TrafficManager::postTrafficRenderTask(RenderTask task) {
  if (!task) return;
  {
    std::lock_guard<std::mutex> lock(taskMutex);
    renderTasks.push_back(std::move(task));
  }
  if (auto observer = rendererObserver.lock()) observer->requestRender();
}

// Runs tasks in the order of posting, at most kTasksPerFrame per call, so a burst is spread over
// several frames. If the limit were 4 and six tasks waited, the first call would run four and ask
// for a redraw, and the next would run two. Tasks posted by a task count towards the same budget.
// The result is true when at least one task returned true.
bool TrafficManager::runTrafficRenderTasks(ViewContext* viewContext) {
  bool result = false;
  int budget = kTasksPerFrame;
  for (;;) {
    RenderTask task;
    {
      std::lock_guard<std::mutex> lock(taskMutex);
      if (renderTasks.empty()) return result;
      if (budget == 0) {
        if (viewContext) viewContext->setNeedsRedraw(true, false);
        return result;
      }
      // Moved into a local that outlives the lock block, so what the task captured is also
      // released without taskMutex held.
      task = std::move(renderTasks.front());
      renderTasks.pop_front();
    }
    // Outside the lock: a task may post further tasks.
    result |= task(viewContext);
    --budget;
  }
}

size_t TrafficManager::pendingTaskCount() const {
  std::lock_guard<std::mutex> lock(taskMutex);
  return renderTasks.size();
}

// Takes the handlers off the downloader but keeps them and their data: markers stay on the map,
// and resumeUpdates registers the same objects again. A second call does nothing.
void TrafficManager::pauseUpdates() {
  std::lock_guard<std::mutex> lock(handlerMutex);
  // The flag changes under handlerMutex, the lock under which refTrafficDataHandler and
  // switchOverlayFeed read it, so no new handler can slip between the flag and the removals below.
  if (paused.exchange(true)) return;
  TrafficDownloader* downloader = TrafficDownloader::getInstance();
  if (!downloader) return;
  if (showAccidentInfo && accidentDataHandler) downloader->removeAccidentListener(accidentDataHandler);
  if (showCctv && cctvDataHandler) downloader->removeCctvListener(cctvDataHandler);
  if (trafficDataHandler) downloader->removeTrafficListener(trafficDataHandler);
}

// Also registers the handlers that were created during the pause, which have not been listening so
// far.
void TrafficManager::resumeUpdates() {
  std::lock_guard<std::mutex> lock(handlerMutex);
  if (!paused.exchange(false)) return;
  TrafficDownloader* downloader = TrafficDownloader::getInstance();
  if (!downloader) return;
  if (showAccidentInfo && accidentDataHandler) downloader->addAccidentListener(accidentDataHandler);
  if (showCctv && cctvDataHandler) downloader->addCctvListener(cctvDataHandler);
  if (trafficDataHandler) downloader->addTrafficListener(trafficDataHandler);
}

// Splits the work in two: polygonize builds the line on the worker, and a render task commits the
// result. A failed build posts no commit.
void TrafficManager::addPolygonizeJob(const std::shared_ptr<PolygonizedTrafficLine>& line) {
  if (!line) return;
  AsyncTaskQueues* queues = getAsyncTaskQueues();
  AsyncTaskWorkerQueue* worker = queues ? queues->workerQueue() : nullptr;
  std::weak_ptr<TrafficManager> weak = weak_from_this();
  auto job = [weak, line] {
    // Held to the end of the job, so the manager cannot go away between the build and the post. A
    // job that starts after the manager is gone does nothing.
    std::shared_ptr<TrafficManager> manager = weak.lock();
    if (!manager) return;
    if (!polygonize(line)) return;
    manager->postTrafficRenderTask([line](ViewContext*) {
      commitPolygonizedLine(line);
      return true;
    });
  };
  // Without the engine's worker queue (a view outside a running engine) the
  // build runs at once on the calling thread.
  if (worker) {
    worker->post(job);
  } else {
    job();
  }
}

// ---- CCTV and accident overlays ----

std::vector<TrafficIconInfo> TrafficManager::defaultAccidentIconTable() {
  // The position is the key: entry 0 serves kind 'A', so the order must not change. Kind 'C' gives
  // index 2, the third entry, with priority 332.
  const char* pkg = "NOTICE_INFO_ICON";
  const char* big = "NOTICE_INFO_ICON_BIG";
  return {
      TrafficIconInfo("사고", 333, 0, 23, pkg, "NII_01", big, "NII_01_big"),
      TrafficIconInfo("공사", 335, 0, 23, pkg, "NII_02", big, "NII_02_big"),
      TrafficIconInfo("행사", 332, 0, 23, pkg, "NII_03", big, "NII_03_big"),
      TrafficIconInfo("재해", 334, 0, 23, pkg, "NII_03", big, "NII_03_big"),
      TrafficIconInfo("통제", 331, 0, 23, pkg, "NII_04", big, "NII_04_big"),
  };
}

template <class Record>
void TrafficManager::removeMarkers(std::map<uint32_t, std::shared_ptr<const Record>>& markers) {
  // Without a marker manager nothing is removed and the ids stay in the map.
  MarkerManager* manager = engineContext ? engineContext->getMarkerManager() : nullptr;
  if (!manager) return;
  for (const auto& entry : markers) manager->removeMarkerById(static_cast<int32_t>(entry.first));
  markers.clear();
}

template <class Record>
void TrafficManager::rescaleMarkers(const std::map<uint32_t, std::shared_ptr<const Record>>& markers, float scale) {
  MarkerManager* manager = engineContext ? engineContext->getMarkerManager() : nullptr;
  if (!manager) return;
  for (const auto& entry : markers) {
    auto marker = std::dynamic_pointer_cast<PointedMarker>(manager->findMarker(static_cast<int32_t>(entry.first)));
    if (marker) marker->setScale(scale);
  }
}

// Shared switch of both overlays. Turning on creates the handler, registers it unless paused and
// seeds it with the last download; turning off drops the handler with its data, so the next turn
// on starts from the downloader's copy. The shown flag is written under handlerMutex because
// pauseUpdates and resumeUpdates read it there.
template <class Handler, class Callback, class Data>
void TrafficManager::switchOverlayFeed(bool show, bool& shown, std::shared_ptr<Handler>& handler,
                                       const OverlayFeed<Callback, Data>& feed) {
  TrafficDownloader* downloader = TrafficDownloader::getInstance();
  std::lock_guard<std::mutex> lock(handlerMutex);
  shown = show;
  if (!show) {
    if (handler) {
      if (downloader) (downloader->*feed.unlisten)(handler);
      handler.reset();
    }
    return;
  }
  if (!handler) handler = std::make_shared<Handler>(weak_from_this());
  if (downloader) {
    if (!paused.load()) (downloader->*feed.listen)(handler);
    handler->data = (downloader->*feed.current)();
  }
}

void TrafficManager::setShowAccidentInfo(bool show) {
  if (showAccidentInfo == show) return;
  static const OverlayFeed<IAccidentDownloaderCallback, AccidentDataMap> feed{
      &TrafficDownloader::addAccidentListener, &TrafficDownloader::removeAccidentListener,
      &TrafficDownloader::getAccidentData};
  switchOverlayFeed(show, showAccidentInfo, accidentDataHandler, feed);
  if (!show) {
    removeMarkers(accidentMarkers);
    return;
  }
  // Must follow the return of switchOverlayFeed, which holds handlerMutex: the refresh locks it
  // again through currentAccidentDataHandler, and a std::mutex locked twice by one thread can
  // deadlock.
  refreshAccidentMarkers();
}

void TrafficManager::setShowCctv(bool show) {
  if (showCctv == show) return;
  static const OverlayFeed<ICctvDownloaderCallback, CctvDataMap> feed{
      &TrafficDownloader::addCctvListener, &TrafficDownloader::removeCctvListener, &TrafficDownloader::getCctvData};
  switchOverlayFeed(show, showCctv, cctvDataHandler, feed);
  if (!show) {
    removeMarkers(cctvMarkers);
    return;
  }
  refreshCctvMarkers();
}

void TrafficManager::setAccidentInfoScale(float scale) {
  if (scale == accidentInfoScale) return;
  // Kept for the markers of later refreshes; those already on the map are changed in place,
  // without a rebuild.
  accidentInfoScale = scale;
  rescaleMarkers(accidentMarkers, scale);
}

void TrafficManager::setCctvScale(float scale) {
  if (scale == cctvScale) return;
  cctvScale = scale;
  rescaleMarkers(cctvMarkers, scale);
}

// Maps a record's kind to its icon entry, or null when it has none. 'B' gives index 1; with five
// entries 'Z' gives 25 and is refused. The pointer leads into accidentIconTable, so it must not be
// kept across a reload or a resize.
const TrafficIconInfo* TrafficManager::accidentEntryForType(int typeLetter) const {
  if (typeLetter < 'A') return nullptr;
  const size_t index = static_cast<size_t>(typeLetter - 'A');
  if (index >= accidentIconTable.size() || accidentIconTable[index].name.empty()) return nullptr;
  return &accidentIconTable[index];
}

const TrafficIconInfo* TrafficManager::cctvEntryAt(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= cctvIconTable.size() || cctvIconTable[index].name.empty())
    return nullptr;
  return &cctvIconTable[static_cast<size_t>(index)];
}

namespace {
const rapidjson::Value* findSetting(MapEngineContext* context, const char* code) {
  auto configuration = context ? context->getConfiguration() : nullptr;
  auto settings = configuration ? configuration->getSettingConfiguration() : nullptr;
  return settings ? settings->findSetting(code) : nullptr;
}
}  // namespace

void TrafficManager::loadAccidentIconTable() {
  accidentIconTable.clear();
  const rapidjson::Value* setting = findSetting(engineContext, "ACCIDENT_INFO");
  // The built-in entries stand in only for a missing setting. One that is not an object leaves the
  // table empty, and refreshAccidentMarkers then shows nothing.
  if (!setting) {
    accidentIconTable = defaultAccidentIconTable();
    return;
  }
  if (!setting->IsObject()) return;
  accidentIconTable.resize(5);
  for (const auto& member : setting->GetObject()) {
    const char* name = member.name.GetString();
    // The first byte of the member name alone selects the entry, so a later member with the same
    // letter replaces an earlier one.
    if (member.name.GetStringLength() == 0 || static_cast<unsigned char>(name[0]) < 'A') continue;
    const size_t k = static_cast<unsigned char>(name[0]) - 'A';
    // 'H' gives k = 7, so a table of 5 grows to 12. One byte is at most 255, which bounds the
    // table at 190 + 5 = 195 entries.
    if (k >= accidentIconTable.size()) accidentIconTable.resize(k + 5);
    accidentIconTable[k] = readAccidentIconInfo(member.value);
  }
}

// Entries stand in the order of the setting, whose member names matter only in that empty ones are
// skipped; refreshCctvMarkers uses the first entry. There are no built-in ones, so without the
// setting no CCTV marker is made.
void TrafficManager::loadCctvIconTable() {
  cctvIconTable.clear();
  const rapidjson::Value* setting = findSetting(engineContext, "CCTV_INFO");
  if (!setting || !setting->IsObject()) return;
  for (const auto& member : setting->GetObject()) {
    if (member.name.GetStringLength() == 0) continue;
    cctvIconTable.push_back(readCctvIconInfo(member.value));
  }
}

// Overrides the view levels of loaded entries from a property: {"A":[5,14]} sets minLevel 5 and
// maxLevel 14 of entry 0. An unsuitable member is passed over and the others still apply. The
// table is never grown here, so it has to be loaded first.
void TrafficManager::applyAccidentPreference() {
  ViewRenderState* state = engineContext ? engineContext->getRenderState() : nullptr;
  if (!state) return;
  const std::string text = state->getProperty("debug.accident.preference");
  if (text.empty()) return;
  rapidjson::Document doc;
  doc.Parse<kJsonParseFlags>(text.c_str(), text.size());
  if (doc.HasParseError() || !doc.IsObject()) return;
  for (const auto& member : doc.GetObject()) {
    const char* name = member.name.GetString();
    if (member.name.GetStringLength() == 0 || static_cast<unsigned char>(name[0]) < 'A') continue;
    const size_t k = static_cast<unsigned char>(name[0]) - 'A';
    if (k >= accidentIconTable.size()) continue;
    const rapidjson::Value& v = member.value;
    if (!v.IsArray() || v.Size() < 2 || !v[0].IsUint() || !v[1].IsUint()) continue;
    accidentIconTable[k].minLevel = static_cast<uint8_t>(v[0].GetUint());
    accidentIconTable[k].maxLevel = static_cast<uint8_t>(v[1].GetUint());
  }
}

// Rebuilds the accident markers from the current handler's data. The old ones go first, so missing
// icons or missing data leave the overlay empty rather than stale.
void TrafficManager::refreshAccidentMarkers() {
  removeMarkers(accidentMarkers);
  if (accidentIconTable.empty()) loadAccidentIconTable();
  if (accidentIconTable.empty()) return;
  applyAccidentPreference();
  auto handler = currentAccidentDataHandler();
  MarkerManager* manager = engineContext ? engineContext->getMarkerManager() : nullptr;
  if (!handler || !manager || !handler->data) return;
  std::weak_ptr<TrafficManager> weak = weak_from_this();
  for (const auto& entry : *handler->data) {
    const stAccidentInfo& record = *entry.second;
    const TrafficIconInfo* icon = accidentEntryForType(record.kind);
    if (!icon) continue;
    MarkerPointOptions options;
    options.position = Vector2<double>{record.x, record.y};
    options.minViewLevel = icon->minLevel;
    options.maxViewLevel = icon->maxLevel;
    // The built-in entry for 'A', with priority 333, gives 663.
    options.showPriority = static_cast<float>(icon->priority + 330);
    options.touchable = true;
    options.renderType = POINT_MARKER_RENDER_ICON;
    options.useStyleIcon = true;
    options.iconCode = icon->iconPackage;
    options.iconName = icon->iconImage;
    options.text = icon->name;
    options.scale = accidentInfoScale;
    // The marker is handed to the marker manager, so its callback holds this manager weakly and
    // returns false once it is gone.
    options.onPick = [weak](uint32_t id, POIObjectData* object) {
      auto self = weak.lock();
      return self ? self->onAccidentMarkerTapped(id, object) : false;
    };
    auto marker = std::make_shared<MarkerPoint>(manager, options);
    const auto id = static_cast<uint32_t>(marker->getId());
    // Recorded only when the marker was accepted. The map shares the record, so a tap finds its
    // details without going through the handler's data.
    if (manager->addMarker(marker)) accidentMarkers[id] = entry.second;
  }
}

// Works like refreshAccidentMarkers, but one icon, entry 0, serves each camera, and the view
// levels come from the record and not from the icon table.
void TrafficManager::refreshCctvMarkers() {
  removeMarkers(cctvMarkers);
  if (cctvIconTable.empty()) loadCctvIconTable();
  auto handler = currentCctvDataHandler();
  MarkerManager* manager = engineContext ? engineContext->getMarkerManager() : nullptr;
  if (!handler || !manager || !handler->data) return;
  const TrafficIconInfo* icon = cctvEntryAt(0);
  if (!icon) return;
  std::weak_ptr<TrafficManager> weak = weak_from_this();
  for (const auto& entry : *handler->data) {
    const stCctvInfo& record = *entry.second;
    MarkerPointOptions options;
    options.position = Vector2<double>{record.x, record.y};
    options.minViewLevel = record.minLevel;
    options.maxViewLevel = record.maxLevel;
    // Counts from 400 by road category: a roadCate of 103 gives 503.
    options.showPriority = static_cast<float>(record.roadCate + 400);
    options.touchable = true;
    options.renderType = POINT_MARKER_RENDER_ICON;
    options.useStyleIcon = true;
    options.iconCode = icon->iconPackage;
    options.iconName = icon->iconImage;
    options.scale = cctvScale;
    options.onPick = [weak](uint32_t id, POIObjectData* object) {
      auto self = weak.lock();
      return self ? self->onCctvMarkerTapped(id, object) : false;
    };
    auto marker = std::make_shared<MarkerPoint>(manager, options);
    const auto id = static_cast<uint32_t>(marker->getId());
    if (manager->addMarker(marker)) cctvMarkers[id] = entry.second;
  }
}

bool TrafficManager::onAccidentMarkerTapped(uint32_t markerId, POIObjectData* object) {
  auto it = accidentMarkers.find(markerId);
  if (it == accidentMarkers.end()) return false;
  const stAccidentInfo& record = *it->second;
  // Looked up again by kind, because accidentMarkers stores the record but not the icon entry it
  // was drawn with.
  const TrafficIconInfo* icon = accidentEntryForType(record.kind);
  if (!icon) return false;
  HitRecord info;
  info.text = icon->name;
  info.objectType = kHitObjectTraffic;
  std::string imagePath;
  auto configuration = engineContext ? engineContext->getConfiguration() : nullptr;
  // Without a configuration or a complete big icon the path stays empty, and the popup is
  // requested all the same.
  if (configuration && !icon->bigIconPackage.empty() && !icon->bigIconImage.empty())
    imagePath = configuration->findResourcePackage(icon->bigIconPackage, icon->bigIconImage);
  info.properties["contents"] = record.contents;
  info.properties["imagePath"] = imagePath;
  info.properties["source"] = record.source;
  info.properties["objectId"] = static_cast<int32_t>(markerId);
  if (PickerManager* picker = engineContext ? engineContext->getPickerManager() : nullptr)
    picker->showPopup(object, info);
  return true;
}

// Built from the record alone, so no icon entry is needed. pkey carries the camera's id from the
// feed, objectId the id of the marker. For records read by parseCctvInfo, liveUrl and vodUrl are
// either empty or https addresses.
bool TrafficManager::onCctvMarkerTapped(uint32_t markerId, POIObjectData* object) {
  auto it = cctvMarkers.find(markerId);
  if (it == cctvMarkers.end()) return false;
  const stCctvInfo& record = *it->second;
  HitRecord info;
  info.text = record.location;
  info.objectType = kHitObjectCctv;
  info.properties["pkey"] = static_cast<int32_t>(record.id);
  info.properties["roadName"] = record.road;
  info.properties["direction"] = record.direction;
  info.properties["offer"] = record.offer;
  info.properties["liveUrl"] = record.liveUrl;
  info.properties["vodUrl"] = record.vodUrl;
  info.properties["lastCctvTime"] = record.lastCctvTime;
  info.properties["objectId"] = static_cast<int32_t>(markerId);
  if (PickerManager* picker = engineContext ? engineContext->getPickerManager() : nullptr)
    picker->showPopup(object, info);
  return true;
}

}  // namespace qel
