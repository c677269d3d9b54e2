/*
 * Public calls post messages to a delayed queue, and one thread takes them in turn, so the URL
 * table and the cache bookkeeping need no lock of their own while it runs. A tile request passes
 * dispatchRequest and is read from the offline map, or goes to loadTile, which answers from the
 * disk cache or starts a transfer whose onComplete carries on. Each path leads to inflateTile,
 * which delivers data, or to reportTileError, which queues the request again or ends it with a
 * code. start must come before any post, and stop joins the thread before it takes down what the
 * thread uses.
 */
#include "MapEngine/Tile/TileStreamingManager.h"

#include <algorithm>
#include <cctype>

#include "MCL/parser/ConfigurationData.h"
#include "MCL/parser/LayerConfiguration.h"
#include "MCL/parser/LayerInfo.h"
#include "MCL/parser/TileUrlTemplate.h"
#include "MapEngine/DiskCache/TileDiskCache.h"
#include "MapEngine/DiskCache/TileDiskCacheManager.h"
#include "MapEngine/EmbeddedMap/EmbeddedMapManager.h"
#include "MapEngine/Tile/HostNameParam.h"
#include "MapEngine/Tile/RequestHolder.h"
#include "base/DelayedMessageQueue.h"
#include "base/Log.h"
#include "base/ThreadUtil.h"
#include "base/TimeUtil.h"
#include "base/httpclient/CurlSetup.h"
#include "base/httpclient/HttpClient.h"
#include "base/httpclient/HttpRequest.h"
#include "base/httpclient/HttpUtil.h"
#include "base/httpclient/QelUrl.h"

namespace qel {

namespace {

constexpr const char* kTag = "TileStreaming";
constexpr size_t kMaxUrlLength = 1023;
constexpr size_t kDefaultBodyReserve = 32768;
// Caps what an announced length may reserve up front; a larger body still grows past it as far as
// the body limit allows.
constexpr int64_t kMaxBodyReserve = int64_t(16) << 20;

TileStreamingManager* gInstance = nullptr;

// Ends a request for good: the code, then no data.
void finishWithError(const std::shared_ptr<TileStreamingRequest>& request, int32_t code) {
  logError(kTag, "error=%d layer=%u tile=%s", code, request->getLayerId(),
           tileIdToString(request->getTileId()).c_str());
  // The code goes in before the null data, so it is already set when setData is called.
  request->setResult(code);
  request->setData(nullptr);
}

// Reduces libcurl results to the tile codes that shouldRetry judges. 23 is libcurl's write error,
// the result when onData takes fewer bytes than it was given, so a body over the limit ends as a
// connection error.
int32_t tileErrorOfCurlResult(int64_t result) {
  switch (result) {
    case 7: case 18: case 23: case 52: case 55: case 56:
      return kTileErrorConnection;
    case 28:
      return kTileErrorTimeout;
    case 42:
      return kTileErrorCancelled;
    default:
      return kTileErrorOther;
  }
}

}  // namespace

// A holder that goes away with its request still inside answers it as cancelled. Whoever wants
// another ending must empty the holder first.
RequestHolder::~RequestHolder() {
  if (request_) finishWithError(request_, kTileErrorCancelled);
}

// One tile transfer of the streaming thread.
class TileStreamingManager::HttpTileRequest : public HttpRequest {
 public:
  HttpTileRequest(TileStreamingManager* owner, std::shared_ptr<TileStreamingRequest> request, std::string&& requestUrl)
      : HttpRequest(std::move(requestUrl)), owner_(owner), request_(std::move(request)) {}

  // Called for a stale cache entry before the transfer is added. The flag tells onComplete that a
  // 304 can be answered and that a 200 updates a stored tile instead of inserting one.
  void setCachedCopy(TileBytes&& bytes) {
    cached_ = std::move(bytes);
    hasCached_ = true;
  }

  bool isCancelled() override { return request_->isCancelled(); }

  // Appends one chunk to the body. A return value other than the byte count makes libcurl fail the
  // transfer, which is how both the size limit and a failed allocation stop it.
  size_t onData(const void* data, size_t size, size_t count) override {
    const size_t bytes = size * count;
    // A tile larger than the body limit fails the transfer instead of growing memory.
    if (!fitsBodyLimit(static_cast<int64_t>(body_.size()), bytes, maxBodyBytes)) return 0;
    // An exception must not unwind through libcurl's C code, so it becomes a short count here.
    try {
      if (!prepared_) {
        // Reserves once per body. A contentLength of 50000 reserves 50000 bytes, 0 or -1 reserves
        // 32768, and 40000000 is capped to 16777216.
        prepared_ = true;
        const int64_t announced = std::min(contentLength, kMaxBodyReserve);
        body_.reserve(announced > 0 ? size_t(announced) : kDefaultBodyReserve);
      }
      const auto* p = static_cast<const uint8_t*>(data);
      body_.insert(body_.end(), p, p + bytes);
    } catch (...) {
      return 0;  // out of memory: fails the transfer
    }
    return bytes;
  }

  // Drops a partial body but keeps the cached copy. With prepared_ cleared, the next first chunk
  // reserves for its own content length.
  void resetBody() override {
    body_.clear();
    prepared_ = false;
  }

  // Turns the outcome into one call of either inflateTile or reportTileError. finished_ is set
  // first, so that the destructor does not end the request a second time.
  void onComplete(bool ok, int32_t status) override {
    finished_ = true;
    TileStreamingManager& m = *owner_;
    const TileID& tile = request_->getTileId();
    if (!ok) {
      m.reportTileError(request_, tileErrorOfCurlResult(transferResult));
      return;
    }
    if (status == 403 || status == 404) {
      m.reportTileError(request_, kTileErrorAbsent);
      return;
    }
    // The cache is looked up again, so no pointer to it is held while the transfer runs.
    // Network-only requests neither read nor write it.
    const bool useCache = request_->getSourceMode() != kTileDBNetworkOnly;
    TileDiskCache* cache = useCache ? m.findDiskCache(request_->getLayerId()) : nullptr;
    if (status == 304) {
      // A 304 brings no body, so without the cached copy there is nothing to deliver.
      if (!hasCached_) {
        m.reportTileError(request_, kTileErrorOther);
        return;
      }
      if (cache) cache->touchTile(tile);
      m.inflateTile(request_, std::move(cached_));
      return;
    }
    if (status == 200) {
      // An empty body is not stored; loadTile would only discard it as a broken entry.
      if (body_.empty()) {
        logError(kTag, "[%d] successed but tile size is zero!", id);
        m.reportTileError(request_, kTileErrorEmpty);
        return;
      }
      // Storing comes before inflating: inflateTile takes the bytes away, and when they do not
      // inflate it can remove the tile just stored.
      if (cache) {
        // An unknown file time is stored as 0, and loadTile asks for If-Modified-Since only with
        // times above 0.
        const int64_t lastModified = fileTime > 0 ? fileTime : 0;
        if (hasCached_)
          cache->updateTile(tile, body_.data(), body_.size(), lastModified);
        else
          cache->insertTile(tile, body_.data(), body_.size(), lastModified);
      }
      m.inflateTile(request_, std::move(body_));
      return;
    }
    if (status >= 300 && status <= 399)
      m.reportTileError(request_, kTileErrorRedirect);
    else if (status >= 500 && status <= 599)
      m.reportTileError(request_, kTileErrorServer);
    else
      m.reportTileError(request_, kTileErrorOther);
  }

  // Tells the network callback 0 for success or 1 for failure, then 1 for an image layer or 0 for
  // others. Layers missing from the table are not reported. The URL text belongs to reportUrl, so
  // a callback that keeps it must copy it.
  void onReport(bool ok, const std::string& reportUrl, int64_t length, int32_t) override {
    NetworkCallback callback = owner_->networkCallback_.load();
    if (!callback) return;
    auto it = owner_->tileUrlTable_.find(request_->getLayerId());
    if (it == owner_->tileUrlTable_.end()) return;
    callback(ok ? 0 : 1, it->second.image ? 1 : 0, reportUrl.c_str(), static_cast<unsigned long>(length), 0, false,
             owner_->networkUser_.load());
  }

 protected:
  // A transfer dropped by the client before it ran (cancelled while queued, or
  // the client went away at stop) still gives its request an end.
  ~HttpTileRequest() override {
    if (!finished_) finishWithError(request_, kTileErrorCancelled);
  }

 private:
  // Not owned. stop releases the client and its transfers while the manager still exists.
  TileStreamingManager* owner_;
  std::shared_ptr<TileStreamingRequest> request_;
  TileBytes body_;
  TileBytes cached_;
  bool hasCached_ = false;
  bool prepared_ = false;
  bool finished_ = false;
};

TileStreamingManager* TileStreamingManager::createInstance() {
  if (!gInstance) gInstance = new TileStreamingManager();
  return gInstance;
}

TileStreamingManager* TileStreamingManager::getInstance() { return gInstance; }

void TileStreamingManager::destroyInstance() {
  TileStreamingManager* m = gInstance;
  if (!m) return;
  // Stopping comes before the pointer is cleared, so code that runs while the thread winds down
  // still finds the manager through getInstance.
  m->stop();
  gInstance = nullptr;
  delete m;
}

TileStreamingManager::TileStreamingManager() = default;

// A stop after an earlier one finds no queue and returns at once, so destroyInstance may stop
// first.
TileStreamingManager::~TileStreamingManager() { stop(); }

// Returns false and changes nothing when already started. A null configuration is accepted: no
// layer is then found, and dispatchRequest reports an error for each request.
bool TileStreamingManager::start(const std::shared_ptr<ConfigurationData>& configuration) {
  std::lock_guard<std::mutex> lock(queueMutex_);
  if (queue_) return false;
  httpClient_ = std::make_unique<HttpClient>(2);
  httpClient_->setMaxHostConnections(1);
  // buildTileUrl puts JPEG layers in group 1 and the others in group 0, each with one running
  // transfer.
  httpClient_->setGroupLimit(0, 1);
  httpClient_->setGroupLimit(1, 1);
  configuration_ = configuration;
  layers_ = configuration ? configuration->getLayerConfiguration() : nullptr;
  tileUrlTable_.clear();
  if (layers_) {
    // The templates are copied, so replaceHost can change a layer's host without touching the
    // configuration. If a layer id occurs twice, emplace keeps the first entry.
    for (size_t i = 0; i < layers_->getLayerCount(); ++i) {
      const LayerInfo& layer = layers_->getLayerAt(i);
      tileUrlTable_.emplace(layer.getId(),
                            UrlEntry{layer.getTileUrlTemplate(), layer.getSourceRecord().kind == kSourceJpeg});
    }
  }
  // Zero means "not yet done", so the first checkpoint and the first trim check are not held back
  // by their intervals.
  lastCheckpointMs_ = 0;
  lastTrimMs_ = 0;
  queue_ = std::make_unique<DelayedMessageQueue>();
  // The thread reads queue_ without the lock, so the queue has to exist before the thread starts.
  thread_ = std::thread([this] { streamingThread(); });
  return true;
}

bool TileStreamingManager::stop() {
  DelayedMessageQueue* queue = nullptr;
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    if (!queue_) return false;
    queue = queue_.get();
  }
  // Quitting releases the queued holders, which end their requests as cancelled.
  queue->quit();
  // The lock is not held during the join: the thread may be inside a call that needs it, such as
  // requestTile, and neither side would then go on.
  if (thread_.joinable()) thread_.join();
  accessFlushPosted_ = false;
  // The queued flush may not have run, so the access times noted by cache hits are written here,
  // after the last tile was read.
  if (TileDiskCacheManager* dc = TileDiskCacheManager::GetInstance()) dc->flushAccessTimesAll();
  std::unique_ptr<DelayedMessageQueue> old;
  {
    // From here on posts find no queue and return false. The queue object itself lives on until
    // the client has gone.
    std::lock_guard<std::mutex> lock(queueMutex_);
    old = std::move(queue_);
  }
  // Transfers still held by the client end as cancelled when it goes.
  httpClient_.reset();
  old.reset();
  configuration_.reset();
  layers_.reset();
  tileUrlTable_.clear();
  return true;
}

bool TileStreamingManager::isStarted() const {
  std::lock_guard<std::mutex> lock(queueMutex_);
  return queue_ != nullptr;
}

bool TileStreamingManager::post(int type, uint32_t delayMs) {
  std::lock_guard<std::mutex> lock(queueMutex_);
  return queue_ && queue_->postDelayed(type, 0, 0, delayMs);
}

// After true the request gets its answer later, even if stop comes first. After false no answer
// comes, and the caller has to deal with the request itself.
bool TileStreamingManager::requestTile(std::shared_ptr<TileStreamingRequest> request) {
  if (!request) return false;
  std::lock_guard<std::mutex> lock(queueMutex_);
  if (!queue_) return false;
  auto* holder = new RequestHolder(std::move(request));
  const bool posted = queue_->postObjectDelayed(kMsgRequest, holder, 0);
  // The caller may hold its own lock now: a refused request is dropped, not answered.
  if (!posted) holder->drop();
  // Gives up only the creator's reference; an accepted message has its own.
  holder->release();
  return posted;
}

bool TileStreamingManager::postCacheMaintenance() { return post(kMsgCheckpoint, 0); }

bool TileStreamingManager::postCacheLimitChanged() {
  std::lock_guard<std::mutex> lock(queueMutex_);
  if (!queue_) return false;
  // Several quick limit changes collapse into one message.
  queue_->removeMessagesOfType(kMsgLimitChanged);
  return queue_->postDelayed(kMsgLimitChanged, 0, 0, 0);
}

bool TileStreamingManager::isPlainHostName(const std::string& host) {
  // 253 characters is the longest DNS name in text form.
  if (host.empty() || host.size() > 253) return false;
  // The unsigned type matters, since isalnum is undefined for negative values other than EOF.
  // "cdn-1" passes, while "cdn:1" fails at the colon.
  for (unsigned char c : host)
    if (!(std::isalnum(c) || c == '-' || c == '.' || c == '_')) return false;
  return true;
}

// True means only that the change was queued. It is applied on the streaming thread, which alone
// uses tileUrlTable_ while it runs.
bool TileStreamingManager::setAlternateHostName(uint32_t layerId, std::string&& host) {
  if (!isPlainHostName(host)) {
    logError(kTag, "alternate host refused for layer %u", layerId);
    return false;
  }
  std::lock_guard<std::mutex> lock(queueMutex_);
  if (!queue_) return false;
  auto* param = new HostNameParam(layerId, std::move(host));
  const bool posted = queue_->postObjectDelayed(kMsgHostName, param, 0);
  param->release();
  return posted;
}

void TileStreamingManager::setNetworkCallback(NetworkCallback callback, void* user) {
  // The user pointer is stored first because onReport loads the callback before it: whoever sees
  // this callback also sees this user pointer or a later one.
  networkUser_.store(user);
  networkCallback_.store(callback);
}

bool TileStreamingManager::waitUntilIdle(uint32_t timeoutMs) {
  DelayedMessageQueue* queue;
  {
    // The lock covers only the read of the pointer, so other threads can go on posting during the
    // wait.
    std::lock_guard<std::mutex> lock(queueMutex_);
    queue = queue_.get();
  }
  // Running transfers keep a performing message due, so an idle queue means none runs.
  return queue && queue->waitUntilIdle(timeoutMs);
}

void TileStreamingManager::streamingThread() {
  setThreadName("TileStreaming");
  setThreadPriority(2);
  DelayedMessageQueue* queue = queue_.get();  // stays until stop has joined this thread
  runningTransfers_ = 0;
  accessFlushPosted_ = false;
  // True while a kMsgTrim is queued to continue an unfinished trim; performTransfers then starts
  // no check of its own.
  bool trimPending = false;
  while (DelayedMessage* message = queue->take()) {
    switch (message->type) {
      case kMsgRequest: {
        auto* holder = static_cast<RequestHolder*>(message->object);
        // Taking the request out of the holder keeps it from being cancelled when the message and
        // its holder are released.
        std::shared_ptr<TileStreamingRequest> request = holder ? holder->take() : nullptr;
        if (request) dispatchRequest(request);
        performTransfers(&trimPending);
        break;
      }
      case kMsgPerform:
        performTransfers(&trimPending);
        break;
      case kMsgCheckpoint: {
        const int64_t now = getElapsedMilliseconds();
        // A checkpoint asked for too early is dropped, not put off: after one at 20000 ms, a
        // message at 25000 does nothing and one at 25001 runs.
        if (lastCheckpointMs_ == 0 || now - lastCheckpointMs_ > kCheckpointIntervalMs) {
          if (TileDiskCacheManager* dc = TileDiskCacheManager::GetInstance()) dc->checkpointAll();
          lastCheckpointMs_ = now;
        }
        break;
      }
      case kMsgFlushAccessTimes:
        // Lets the next cache hit post a new flush.
        accessFlushPosted_ = false;
        if (TileDiskCacheManager* dc = TileDiskCacheManager::GetInstance()) dc->flushAccessTimesAll();
        break;
      case kMsgLimitChanged:
        // A changed limit is applied at once: the queued retry would only repeat this check, and a
        // zero time skips the interval.
        queue->removeMessagesOfType(kMsgTrim);
        lastTrimMs_ = 0;
        trimCheck(&trimPending);
        break;
      case kMsgTrim:
        // Zero lets the retry, due after 5000 ms, pass the 60001 ms interval. If a transfer is
        // running the trim waits, and clearing the flag lets performTransfers make the check when
        // the last transfer ends.
        lastTrimMs_ = 0;
        if (runningTransfers_ < 1)
          trimCheck(&trimPending);
        else
          trimPending = false;
        break;
      case kMsgHostName: {
        auto* param = static_cast<HostNameParam*>(message->object);
        if (param) replaceHost(param->layerId, std::move(param->host));
        break;
      }
      default:
        break;
    }
    queue->recycle(message);
  }
}

// Drives the client one step and posts itself again while transfers remain, so other messages get
// their turn between steps. When the last one ends, the cache size is checked.
void TileStreamingManager::performTransfers(bool* trimPending) {
  if (runningTransfers_ < 1) return;
  int32_t outstanding = 0;
  // A failed step counts as nothing running, which ends the polling until loadTile adds another
  // transfer.
  if (!httpClient_->perform(&outstanding)) outstanding = 0;
  runningTransfers_ = outstanding;
  if (runningTransfers_ > 0) {
    // queue_ needs no lock on this thread, because stop moves it only after the join.
    queue_->postDelayed(kMsgPerform, 0, 0, 0);
  } else if (!*trimPending) {
    trimCheck(trimPending);
  }
}

// Checks are at least 60001 ms apart unless lastTrimMs_ was reset: after one at 100000, a call at
// 160000 returns and one at 160001 runs.
void TileStreamingManager::trimCheck(bool* trimPending) {
  const int64_t now = getElapsedMilliseconds();
  if (lastTrimMs_ != 0 && now - lastTrimMs_ < kTrimIntervalMs) return;
  TileDiskCacheManager* dc = TileDiskCacheManager::GetInstance();
  bool remains = false;
  // Tiles wait while this thread trims, so the work gets a budget of 250 ms, and what remains is
  // continued by a kMsgTrim 5000 ms later.
  if (dc) dc->enforceSizeLimit(kTrimBudgetMs, &remains);
  *trimPending = remains;
  lastTrimMs_ = now;
  if (remains) queue_->postDelayed(kMsgTrim, 0, 0, kTrimRetryDelayMs);
}

// Changes only the host in the layer's template. URLs built later use it, while transfers already
// created keep the old one. An unknown layer is ignored.
void TileStreamingManager::replaceHost(uint32_t layerId, std::string&& host) {
  auto it = tileUrlTable_.find(layerId);
  if (it == tileUrlTable_.end()) return;
  if (!isPlainHostName(host)) return;
  QelUrl url(it->second.tmpl);
  const std::string old = url.getHost();
  url.setHost(std::move(host));
  it->second.tmpl = url.toString();
  logError(kTag, "layer %u tile host changed from %s to %s", layerId, old.c_str(), url.getHost().c_str());
}

// New and retried requests both enter here, so a request cancelled during its retry delay is
// caught before any loading.
void TileStreamingManager::dispatchRequest(const std::shared_ptr<TileStreamingRequest>& request) {
  if (request->isCancelled()) {
    reportTileError(request, kTileErrorCancelled);
    return;
  }
  const LayerInfo* layer = layers_ ? layers_->findLayer(request->getLayerId()) : nullptr;
  if (!layer) {
    reportTileError(request, kTileErrorOther);
    return;
  }
  const TileID& tile = request->getTileId();
  if (!layer->containsTile(tile.level, tile.x, tile.y)) {
    reportTileError(request, kTileErrorOutOfRange);
    return;
  }
  if (request->getSourceMode() == kTileDBOfflineOnly)
    readOfflineTile(request);
  else
    loadTile(request);
}

// Null without a cache manager; the callers then go on without a cache.
TileDiskCache* TileStreamingManager::findDiskCache(uint32_t layerId) const {
  TileDiskCacheManager* dc = TileDiskCacheManager::GetInstance();
  return dc ? dc->findDatabase(layerId) : nullptr;
}

// A fresh cached tile is delivered at once, a stale one is kept as the answer to a possible 304,
// and an absent one is fetched in full. Network-only requests keep the state kAbsent.
void TileStreamingManager::loadTile(const std::shared_ptr<TileStreamingRequest>& request) {
  const TileID& tile = request->getTileId();
  TileDiskCache* cache =
      request->getSourceMode() != kTileDBNetworkOnly ? findDiskCache(request->getLayerId()) : nullptr;
  TileBytes cached;
  int64_t lastModified = 0;
  int state = TileDiskCache::kAbsent;
  if (cache) {
    state = cache->readTile(tile, &cached, &lastModified, true);
    // An empty entry is treated as absent. The transfer then sends no If-Modified-Since and has no
    // cached copy to answer with.
    if ((state == TileDiskCache::kFresh || state == TileDiskCache::kStale) && cached.empty()) {
      cache->removeTile(tile);
      state = TileDiskCache::kAbsent;
      lastModified = 0;
    }
    if (state == TileDiskCache::kFresh) {
      // One delayed flush serves all hits until it runs. The flag takes the result of the post, so
      // a refused one is tried again at the next hit.
      if (!accessFlushPosted_ && cache->hasPendingAccessTimes()) {
        accessFlushPosted_ = queue_->postDelayed(kMsgFlushAccessTimes, 0, 0, kAccessFlushDelayMs);
      }
      inflateTile(request, std::move(cached));
      return;
    }
    // Any other state is a database error and ends the attempt without going to the network.
    if (state != TileDiskCache::kAbsent && state != TileDiskCache::kStale) {
      logError(kTag, "Tile DB Check Error, DB State : %d", state);
      reportTileError(request, kTileErrorOther);
      return;
    }
  }
  auto [url, group] = buildTileUrl(*request);
  if (url.empty()) {
    reportTileError(request, kTileErrorOther);
    return;
  }
  auto* http = new HttpTileRequest(this, request, std::move(url));
  http->group = group;
  // Retries are left to reportTileError, whose delay is spent in the queue and not in a transfer
  // slot.
  http->retriesLeft = 0;
  // The process-wide transfer time limit: the host's one connection and the
  // group's one running transfer are never held longer by one slow tile, which
  // then ends as a time-out and is tried again later.
  http->timeoutMs = 0;
  http->connectTimeoutMs = 5000;
  // A transfer below 100 bytes per second for 5 seconds is ended by libcurl with result 28, which
  // becomes kTileErrorTimeout.
  http->lowSpeedLimit = 100;
  http->lowSpeedTime = 5;
  // Certificates are always checked; the configuration may name the CA file.
  http->verifyPeer = true;
  http->verifyHost = true;
  if (configuration_) http->caFile = configuration_->getLoaderOptions().caCertFile;
  if (state == TileDiskCache::kStale) {
    // Without a known time the tile is fetched in full, but the cached copy still makes onComplete
    // update the entry.
    if (lastModified > 0) http->ifModifiedSince = lastModified;
    http->setCachedCopy(std::move(cached));
  }
  httpClient_->addRequest(http);
  http->release();
  // Only marks that something runs, so performTransfers does not return early; the next step
  // replaces it with the client's count.
  runningTransfers_ = 1;
}

// Returns the URL and the client group. An empty URL means the layer has no template, which
// loadTile reports as an error.
std::pair<std::string, int32_t> TileStreamingManager::buildTileUrl(const TileStreamingRequest& request) const {
  auto it = tileUrlTable_.find(request.getLayerId());
  if (it == tileUrlTable_.end() || it->second.tmpl.empty()) return {std::string(), 0};
  const TileID& t = request.getTileId();
  std::string url = fillTileUrlTemplate(it->second.tmpl, t.level, t.x, t.y);
  if (url.size() > kMaxUrlLength) url.resize(kMaxUrlLength);
  return {std::move(url), it->second.image ? 1 : 0};
}

// The last step for bytes from the cache, the network and the offline map. Success is told by the
// data alone, with no result code set.
void TileStreamingManager::inflateTile(const std::shared_ptr<TileStreamingRequest>& request, TileBytes&& bytes) {
  auto data = std::make_shared<TileBytes>();
  if (request->isCompressed()) {
    // The size is checked before the cast, because a value above 2147483647 does not fit the
    // int32_t that inflate takes.
    const bool ok = bytes.size() <= size_t(INT32_MAX) &&
                    HttpUtil::inflate(bytes.data(), static_cast<int32_t>(bytes.size()), *data);
    if (!ok) {
      logError(kTag, "uncompress error!!!, layerID:%u, tile:%s, data:%p, dataSize:%d", request->getLayerId(),
               tileIdToString(request->getTileId()).c_str(), static_cast<const void*>(bytes.data()),
               static_cast<int>(bytes.size()));
      // The broken tile is removed before the error is reported, so that a retry does not read the
      // same bytes from the cache again.
      if (request->getSourceMode() == kTileDBCacheAndNetwork)
        if (TileDiskCache* cache = findDiskCache(request->getLayerId())) cache->removeTile(request->getTileId());
      reportTileError(request, kTileErrorEmpty);
      return;
    }
  } else {
    *data = std::move(bytes);
  }
  request->setData(std::move(data));
}

// A missing offline map, a failed read and an empty tile all count as absent; the network is not
// tried.
void TileStreamingManager::readOfflineTile(const std::shared_ptr<TileStreamingRequest>& request) {
  TileBytes bytes;
  EmbeddedMapManager* offline = EmbeddedMapManager::getInstance();
  const int result = offline ? offline->readOfflineTile(request->getLayerId(), request->getTileId(), bytes) : -1;
  if (result != 0) {
    logError(kTag, "tile not found: layerId(%d) tile(%s)", static_cast<int>(request->getLayerId()),
             tileIdToString(request->getTileId()).c_str());
    reportTileError(request, kTileErrorAbsent);
    return;
  }
  if (bytes.empty()) {
    reportTileError(request, kTileErrorAbsent);
    return;
  }
  inflateTile(request, std::move(bytes));
}

// shouldRetry decides whether this failure is final and sets the delay. A retry posts the same
// request again, so it passes all checks of dispatchRequest anew.
void TileStreamingManager::reportTileError(const std::shared_ptr<TileStreamingRequest>& request, int32_t code) {
  uint32_t delay = 0;
  if (request->shouldRetry(code, &delay)) {
    logError(kTag, "error=%d layer=%u tile=%s", code, request->getLayerId(),
             tileIdToString(request->getTileId()).c_str());
    auto* holder = new RequestHolder(request);
    // A refused post (the queue quit) ends the request as cancelled through the holder.
    queue_->postObjectDelayed(kMsgRequest, holder, delay);
    holder->release();
    return;
  }
  finishWithError(request, code);
}

}  // namespace qel
