/*
 * Polls the congestion, CCTV and accident feeds on one background thread and hands the results to
 * their listeners. A feed's first listener schedules a request at once, and finishRequest
 * schedules the next one after each completion, until the feed is cancelled or has no usable
 * address. Each feed has at most one pending request, and comparing against that pointer decides
 * whether a finished request still counts. The mutex guards configuration, listeners, feed states
 * and last data; it is let go before listeners or the network callback run.
 */
#include "MapEngine/Traffic/TrafficDownloader.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>

#include "MCL/parser/ApplicationConfiguration.h"
#include "MCL/parser/ConfigurationData.h"
#include "MapEngine/Traffic/AccidentDataRequest.h"
#include "MapEngine/Traffic/CctvDataRequest.h"
#include "MapEngine/Traffic/TrafficData.h"
#include "MapEngine/Traffic/TrafficDataRequest.h"
#include "base/DelayedMessage.h"
#include "base/DelayedMessageQueue.h"
#include "base/Log.h"
#include "base/ThreadUtil.h"
#include "base/httpclient/HttpClient.h"
#include "base/httpclient/QelUrl.h"
#include "base/httpclient/SslSettings.h"

namespace qel {

namespace {

std::atomic<TrafficDownloader*> gInstance{nullptr};
constexpr const char* kTag = "TrafficDownloader";
// Libcurl's write error: the request refused its body as malformed.
constexpr int kErrorBodyRefused = 23;

// True only when the list goes from empty to one listener, the moment its feed must start. Null
// and repeated listeners are turned away with false.
template <typename List, typename Listener>
bool addOnce(List& list, const Listener& listener) {
  if (!listener || std::find(list.begin(), list.end(), listener) != list.end()) return false;
  list.push_back(listener);
  return list.size() == 1;
}

// True only when this removal empties the list, so that the feed can stop.
template <typename List, typename Listener>
bool removeFrom(List& list, const Listener& listener) {
  auto it = std::find(list.begin(), list.end(), listener);
  if (it == list.end()) return false;
  list.erase(it);
  return list.empty();
}

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// A refused body is likely to be refused again, so it waits as long as a success does; other
// failures use the retry delay.
uint32_t nextDelay(const HttpRequest& request) {
  if (request.succeeded) return TrafficDownloader::kRefreshDelayMs;
  return request.errorCode == kErrorBodyRefused ? TrafficDownloader::kRefreshDelayMs : TrafficDownloader::kRetryDelayMs;
}

}  // namespace

TrafficDownloader* TrafficDownloader::getInstance() { return gInstance.load(); }

TrafficDownloader* TrafficDownloader::createInstance() {
  if (!gInstance.load()) gInstance.store(new TrafficDownloader());
  return gInstance.load();
}

// The pointer is cleared before the delete, so getInstance gives null while the destructor waits
// for the thread.
void TrafficDownloader::destroyInstance() { delete gInstance.exchange(nullptr); }

TrafficDownloader::TrafficDownloader() = default;

// Cancelling clears the pending pointers, so a request that still finishes is ignored. The join
// runs without the mutex, because the thread takes it in onRequestFinished and the two would wait
// for each other. The queue goes last, as the thread uses it until it ends.
TrafficDownloader::~TrafficDownloader() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    cancelPending(kCongestion);
    cancelPending(kAccident);
    cancelPending(kCctv);
  }
  if (thread) {
    queue->quit();
    if (thread->joinable()) thread->join();
    thread.reset();
  }
  queue.reset();
}

// Call this before adding listeners: a first listener schedules its request at once, which needs
// the configuration and the queue set here. A second call changes nothing, not even the
// configuration.
void TrafficDownloader::start(const std::shared_ptr<ConfigurationData>& config) {
  std::lock_guard<std::mutex> lock(mutex);
  if (queue) return;
  configuration = config;
  queue = std::make_unique<DelayedMessageQueue>();
  thread = std::make_unique<std::thread>([this] { threadBody(); });
}

bool TrafficDownloader::isRunning() const {
  std::lock_guard<std::mutex> lock(mutex);
  return thread != nullptr;
}

// Handles one message per turn and then lets the client work, so finished requests are reported
// from this thread. While transfers are outstanding it posts kRunAgain to itself and keeps
// turning; otherwise take waits for the next message. A null message ends the loop.
void TrafficDownloader::threadBody() {
  setThreadName("TrafficDownloader");
  // The kernel keeps 15 characters of a thread name.
  pthread_setname_np(pthread_self(), "TrafficDownload");
  setThreadPriority(1);
  auto client = std::make_unique<HttpClient>(2);
  while (DelayedMessage* message = queue->take()) {
    auto* request = static_cast<HttpRequest*>(message->object);
    if (message->type == kCancelRequest && request) {
      client->cancelRequest(request);
    } else if (message->type == kAddRequest && request) {
      client->addRequest(request);
    }
    queue->recycle(message);
    int32_t outstanding = 0;
    client->perform(&outstanding);
    if (outstanding > 0) queue->postDelayed(kRunAgain, 0, 0, 0);
  }
  client.reset();
}

void TrafficDownloader::wake() {
  std::lock_guard<std::mutex> lock(mutex);
  // Ahead of every pending message, so a thread waiting for a later one wakes.
  if (queue) queue->post(kRunAgain, 0, 0);
}

bool TrafficDownloader::waitUntilIdle(uint32_t timeoutMs) {
  DelayedMessageQueue* waited;
  {
    std::lock_guard<std::mutex> lock(mutex);
    waited = queue.get();
  }
  // Waits without the lock: the thread takes it to report finished requests.
  return waited && waited->waitUntilIdle(timeoutMs);
}

// The congestion feed is not restarted: a pending request keeps its old settings, and the one
// after it is built from the new configuration.
void TrafficDownloader::setConfiguration(const std::shared_ptr<ConfigurationData>& config) {
  std::lock_guard<std::mutex> lock(mutex);
  configuration = config;
  if (!accidentListeners.empty()) scheduleRequest(kAccident, 0);
  if (!cctvListeners.empty()) scheduleRequest(kCctv, 0);
}

// Leaves the congestion feed running. The two cancelled feeds stay quiet until setConfiguration or
// a first listener schedules them again.
void TrafficDownloader::cancelPendingRequests() {
  std::lock_guard<std::mutex> lock(mutex);
  cancelPending(kAccident);
  cancelPending(kCctv);
}

void TrafficDownloader::setNetworkCallback(NetworkCallback callback, void* user) {
  std::lock_guard<std::mutex> lock(mutex);
  networkCallback = callback;
  networkUser = user;
}

void TrafficDownloader::setMaxBodyBytes(int64_t bytes) {
  std::lock_guard<std::mutex> lock(mutex);
  maxBodyBytes = bytes;
}

std::shared_ptr<ConfigurationData> TrafficDownloader::getConfiguration() const {
  std::lock_guard<std::mutex> lock(mutex);
  return configuration;
}

// Defines the four listener methods of one feed. The last data and its time stamp outlive the last
// listener, so a feed started again can answer a 304 with them.
#define QEL_TRAFFIC_LISTENERS(Add, Remove, Has, Get, Interface, list, feed, DataType, last) \
  void TrafficDownloader::Add(const std::shared_ptr<Interface>& listener) {            \
    std::lock_guard<std::mutex> lock(mutex);                                           \
    if (addOnce(list, listener)) scheduleRequest(feed, 0);                             \
  }                                                                                    \
  void TrafficDownloader::Remove(const std::shared_ptr<Interface>& listener) {         \
    std::lock_guard<std::mutex> lock(mutex);                                           \
    if (removeFrom(list, listener)) cancelPending(feed);                               \
  }                                                                                    \
  bool TrafficDownloader::Has(const std::shared_ptr<Interface>& listener) const {       \
    std::lock_guard<std::mutex> lock(mutex);                                           \
    return std::find(list.begin(), list.end(), listener) != list.end();                \
  }                                                                                    \
  DataType TrafficDownloader::Get() const {                                            \
    std::lock_guard<std::mutex> lock(mutex);                                           \
    return last;                                                                       \
  }
QEL_TRAFFIC_LISTENERS(addTrafficListener, removeTrafficListener, hasTrafficListener, getTrafficData, ITrafficDownloaderCallback,
                      trafficListeners, kCongestion, std::shared_ptr<TrafficData>, lastTrafficData)
QEL_TRAFFIC_LISTENERS(addCctvListener, removeCctvListener, hasCctvListener, getCctvData, ICctvDownloaderCallback, cctvListeners, kCctv,
                      std::shared_ptr<const CctvDataMap>, lastCctvData)
QEL_TRAFFIC_LISTENERS(addAccidentListener, removeAccidentListener, hasAccidentListener, getAccidentData, IAccidentDownloaderCallback,
                      accidentListeners, kAccident, std::shared_ptr<const AccidentDataMap>, lastAccidentData)
#undef QEL_TRAFFIC_LISTENERS

std::string TrafficDownloader::feedUrl(Feed feed) {
  // Needs the mutex held, as it reads configuration and feeds. An empty result means that the feed
  // gets no request.
  auto app = configuration ? configuration->getApplicationConfiguration() : nullptr;
  if (!app) return std::string();
  std::pair<bool, std::string> property;
  switch (feed) {
    case kCongestion:
      property = app->getProperty("congestionData");
      break;
    case kCctv:
      property = app->getProperty("cctvJson");
      break;
    case kAccident:
      property = app->getProperty("accidentData2");
      // Only a missing accidentData2 falls back to accidentData; one that is present but empty
      // leaves the feed without an address.
      if (!property.first) property = app->getProperty("accidentData");
      break;
    default:
      return std::string();
  }
  if (!property.first || property.second.empty()) return std::string();
  std::string url;
  const std::string& value = property.second;
  if (startsWith(value, "http://") || startsWith(value, "https://")) {
    url = value;
  } else {
    // A relative value goes under the base prefix's path: with the path /map, both cctv.json and
    // /cctv.json give /map/cctv.json.
    QelUrl prefix(configuration->getLoaderOptions().baseUrlPrefix);
    std::string path = prefix.getPath();
    if (value[0] != '/') path += "/";
    path += value;
    prefix.setPath(path);
    url = prefix.toString();
  }
  // Logged once per address, not at every poll.
  const bool newAddress = url != feeds[feed].lastUrl;
  // The scheme is checked on the finished address, so a base prefix with http is held to the same
  // rule. lastUrl is updated later, in createRequest, so newAddress compares with the previous
  // request.
  if (startsWith(url, "http://")) {
    const auto allow = app->getProperty(kAllowPlainHttpProperty);
    if (!allow.first || allow.second != "true") {
      logError(kTag, "feed address %s refused: not https", url.c_str());
      return std::string();
    }
    if (newAddress) logError(kTag, "feed address %s used without TLS, as the configuration allows", url.c_str());
  } else if (!startsWith(url, "https://")) {
    logError(kTag, "feed address %s refused: not http or https", url.c_str());
    return std::string();
  }
  return url;
}

// Needs the mutex held. The caller gets the creating reference, which cancelPending or
// finishRequest later releases through pending. Address, time stamp and body limit are copied now,
// not when the delayed message is taken.
HttpRequest* TrafficDownloader::createRequest(Feed feed) {
  const std::string url = feedUrl(feed);
  if (url.empty()) return nullptr;
  HttpRequest* request = nullptr;
  switch (feed) {
    case kCongestion: {
      auto* r = new TrafficDataRequest();
      r->owner = this;
      request = r;
      break;
    }
    case kCctv: {
      auto* r = new CctvDataRequest();
      r->owner = this;
      request = r;
      break;
    }
    default: {
      auto* r = new AccidentDataRequest();
      r->owner = this;
      request = r;
      break;
    }
  }
  request->url = url;
  // The configuration's CA file is used; peer and host checks stay on.
  if (configuration) applySslSettings(request, *configuration);
  if (!request->verifyPeer || !request->verifyHost)
    logError(kTag, "TLS checks stay on for the traffic feeds");
  // Must follow applySslSettings, or a value it set would stand.
  request->verifyPeer = true;
  request->verifyHost = true;
  FeedState& state = feeds[feed];
  // A stamp from the old address could bring a 304 from the new one and hand out the old data
  // again.
  if (url != state.lastUrl) {
    state.lastUrl = url;
    state.lastModified = 0;
  }
  // A feed can be large: the low-speed limit of large bodies ends it.
  request->largeBody = true;
  request->ifModifiedSince = state.lastModified;
  request->maxBodyBytes = maxBodyBytes;
  return request;
}

// Covers both places a request can be: an add still waiting in the queue is removed, and one the
// client already runs is cancelled by message. Our reference is released only after both steps
// have used the pointer. With pending null, a late completion no longer matches and is dropped.
void TrafficDownloader::cancelPending(Feed feed) {
  FeedState& state = feeds[feed];
  if (!state.pending) return;
  if (queue) {
    queue->removeMessages(kAddRequest, state.pending);
    queue->postObjectDelayed(kCancelRequest, state.pending, 0);
  }
  state.pending->release();
  state.pending = nullptr;
}

// Cancels first, so that a feed never has two requests under way. Without an address nothing is
// posted and the feed's polling ends here.
void TrafficDownloader::scheduleRequest(Feed feed, uint32_t delayMs) {
  cancelPending(feed);
  HttpRequest* request = createRequest(feed);
  if (!request) return;
  feeds[feed].pending = request;
  if (queue) queue->postObjectDelayed(kAddRequest, request, delayMs);
}

// Needs the mutex held. By the time scheduleRequest runs, the time stamp must be stored, as the
// next request copies it, and pending must be null, or the finished request would be sent a cancel
// message.
bool TrafficDownloader::finishRequest(Feed feed, HttpRequest* request, bool hasData, int64_t fileTime) {
  FeedState& state = feeds[feed];
  if (request != state.pending) return false;
  // A 200 without usable data keeps the old stamp; with the new one the server could answer 304
  // and the file would be missed. An unknown time, -1 in libcurl, becomes 0 and makes the next
  // request unconditional.
  if (request->succeeded && request->httpStatus == 200 && hasData) state.lastModified = fileTime < 0 ? 0 : fileTime;
  const uint32_t delay = nextDelay(*request);
  // The client still holds the request while it completes; ours goes now.
  state.pending->release();
  state.pending = nullptr;
  scheduleRequest(feed, delay);
  return true;
}

// Which data a finished request hands out: the last data again on 304, the
// new data on a 200 that decoded, nothing otherwise.
template <typename Data>
static Data chooseDelivery(const HttpRequest& request, const Data& decoded, Data& last) {
  if (!request.succeeded) return nullptr;
  if (request.httpStatus == 304) return last;
  if (request.httpStatus == 200 && decoded) {
    last = decoded;
    return decoded;
  }
  return nullptr;
}

// Works on a copy of the listeners, so one removed meanwhile may still be called once. The next
// request is scheduled before the calls, so a last listener that removes itself in its callback
// cancels it.
void TrafficDownloader::onRequestFinished(TrafficDataRequest* request) {
  std::shared_ptr<TrafficData> data;
  std::vector<std::shared_ptr<ITrafficDownloaderCallback>> listeners;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (request != feeds[kCongestion].pending) return;
    data = chooseDelivery(*request, request->getData(), lastTrafficData);
    listeners = trafficListeners;
    finishRequest(kCongestion, request, request->getData() != nullptr, request->fileTime);
  }
  // Listeners are called outside the mutex, so they may use the downloader.
  for (auto& listener : listeners) listener->onTrafficDataDownloaded(data != nullptr, data);
}

void TrafficDownloader::onRequestFinished(CctvDataRequest* request) {
  std::shared_ptr<const CctvDataMap> data;
  std::vector<std::shared_ptr<ICctvDownloaderCallback>> listeners;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (request != feeds[kCctv].pending) return;
    // The type is named because getResult holds a non-const map and deduction would find two
    // different types for Data.
    data = chooseDelivery<std::shared_ptr<const CctvDataMap>>(*request, request->getResult(), lastCctvData);
    listeners = cctvListeners;
    finishRequest(kCctv, request, request->getResult() != nullptr, request->fileTime);
  }
  for (auto& listener : listeners) listener->onDataDownloaded(data != nullptr, data);
}

void TrafficDownloader::onRequestFinished(AccidentDataRequest* request) {
  std::shared_ptr<const AccidentDataMap> data;
  std::vector<std::shared_ptr<IAccidentDownloaderCallback>> listeners;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (request != feeds[kAccident].pending) return;
    data = chooseDelivery<std::shared_ptr<const AccidentDataMap>>(*request, request->getResult(), lastAccidentData);
    listeners = accidentListeners;
    finishRequest(kAccident, request, request->getResult() != nullptr, request->fileTime);
  }
  for (auto& listener : listeners) listener->onAccidentDataDownloaded(data != nullptr, data);
}

// The callback and its user pointer are copied together, so they always match, and called outside
// the mutex. The callback gets 0 for success and 1 for failure.
void TrafficDownloader::report(bool success, short kind, const std::string& url, unsigned long bytes) {
  NetworkCallback callback;
  void* user;
  {
    std::lock_guard<std::mutex> lock(mutex);
    callback = networkCallback;
    user = networkUser;
  }
  if (callback) callback(success ? 0 : 1, kind, url.c_str(), bytes, 0, false, user);
}

void TrafficDownloader::onReportSuccess(TrafficDataRequest*, const std::string& url, unsigned long bytes) {
  report(true, 7, url, bytes);
}
void TrafficDownloader::onReportError(TrafficDataRequest*, const std::string& url, unsigned long bytes, int) {
  report(false, 7, url, bytes);
}
void TrafficDownloader::onReportSuccess(CctvDataRequest*, const std::string& url, unsigned long bytes) {
  report(true, 8, url, bytes);
}
void TrafficDownloader::onReportError(CctvDataRequest*, const std::string& url, unsigned long bytes, int) {
  report(false, 8, url, bytes);
}
// Accident reports share kind 8 with the CCTV feed, so the kind alone does not tell the two apart.
void TrafficDownloader::onReportSuccess(AccidentDataRequest*, const std::string& url, unsigned long bytes) {
  report(true, 8, url, bytes);
}
void TrafficDownloader::onReportError(AccidentDataRequest*, const std::string& url, unsigned long bytes, int) {
  report(false, 8, url, bytes);
}

}  // namespace qel
