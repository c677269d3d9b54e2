#include "MapEngine/ServiceLayer/CustomLayerLoader.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>

#include "MCL/parser/ConfigurationData.h"
#include "MCL/parser/LayerConfiguration.h"
#include "MCL/parser/LayerInfo.h"
#include "MCL/util/Environment.h"
#include "MCL/util/SafePath.h"
#include "MapEngine/CSVParser/CsvNonTileData.h"
#include "MapEngine/ServiceLayer/CustomLayerCache.h"
#include "MapEngine/ServiceLayer/ServiceLayerTileFeature.h"
#include "base/AsyncTaskMainQueue.h"
#include "base/AsyncTaskQueues.h"
#include "base/FileSystem.h"
#include "base/Log.h"
#include "base/httpclient/BufferRequest.h"
#include "base/httpclient/HttpClient.h"
#include "base/httpclient/RequestDispatcher.h"
#include "base/httpclient/SslSettings.h"
#include "base/ThreadUtil.h"
#include "base/qel_file_linux.h"

namespace qel {
namespace {

constexpr const char* kTag = "CustomLayerLoader";
// Added to every cached byte so the cache file is not plain text. This is
// obfuscation only, not protection: anyone with the file can undo it.
constexpr uint8_t kCacheScramble = 0x5A;
// Loader flag of a package that ships its custom-layer files itself.
constexpr uint32_t kPackagedCustomLayers = 0x1;

bool isUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

std::string percentEncode(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (isUnreserved(c)) {
      out += char(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// The download threads of all loaders still running, for waitUntilDownloadsIdle.
struct RunningDownloads {
  std::mutex mutex;
  std::condition_variable ended;
  int count = 0;
};

RunningDownloads& runningDownloads() {
  static RunningDownloads& running = *new RunningDownloads();  // outlives the exit handlers
  return running;
}

void downloadStarted() {
  RunningDownloads& running = runningDownloads();
  std::lock_guard<std::mutex> lock(running.mutex);
  ++running.count;
}

void downloadEnded() {
  RunningDownloads& running = runningDownloads();
  std::lock_guard<std::mutex> lock(running.mutex);
  if (--running.count == 0) running.ended.notify_all();
}

// Counts a download thread as ended on every way out of it.
struct DownloadEndGuard {
  DownloadEndGuard() = default;
  DownloadEndGuard(const DownloadEndGuard&) = delete;
  DownloadEndGuard& operator=(const DownloadEndGuard&) = delete;
  ~DownloadEndGuard() { downloadEnded(); }
};

}  // namespace

bool CustomLayerLoader::waitUntilDownloadsIdle(uint32_t timeoutMs) {
  RunningDownloads& running = runningDownloads();
  std::unique_lock<std::mutex> lock(running.mutex);
  return running.ended.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return running.count == 0; });
}

std::string makeCustomLayerUrl(const LayerInfo& layer) {
  const LayerSource& source = layer.getSourceRecord();
  return source.uri + "." + percentEncode(source.version);
}

CustomLayerLoader::CustomLayerLoader(uint32_t id, std::shared_ptr<ServiceLayerTileFeature> tileFeature)
    : layerId(id), feature(std::move(tileFeature)) {}

void CustomLayerLoader::setCallback(Callback cb) {
  std::lock_guard<std::mutex> lock(mutex);
  callback = std::move(cb);
}

void CustomLayerLoader::cancel() {
  std::lock_guard<std::mutex> lock(mutex);
  cancelled = 1;
}

void CustomLayerLoader::deliver(const std::shared_ptr<NonTileData>& data) {
  // Under the mutex, so a loader cancelled on another thread calls nobody afterwards.
  std::lock_guard<std::mutex> lock(mutex);
  if (!isCancelled() && callback) callback(data);
}

CustomLayerLoader::~CustomLayerLoader() {
  // Nobody else holds the loader now, so no lock: the owner may hold its own
  // lock here, and a callback runs under this loader's lock.
  if (!downloadThread.joinable()) return;
  // The download thread may have let go of the last reference; it is ending then.
  if (downloadThread.get_id() == std::this_thread::get_id()) {
    downloadThread.detach();
  } else {
    downloadThread.join();
  }
}

void CustomLayerLoader::joinDownloadThread() {
  std::thread thread;
  {
    std::lock_guard<std::mutex> lock(mutex);
    thread = std::move(downloadThread);
  }
  // Called on the main task thread once the download thread has posted its last step.
  if (thread.joinable()) thread.join();
}

bool CustomLayerLoader::load() {
  std::shared_ptr<ConfigurationData> configuration = feature ? feature->configuration : nullptr;
  std::shared_ptr<LayerConfiguration> layers = configuration ? configuration->getLayerConfiguration() : nullptr;
  const LayerInfo* layer = layers ? layers->findLayer(layerId) : nullptr;
  if (!layer) {
    // An empty result fails the layer, so its retry rule applies instead of waiting for ever.
    logError(kTag, "custom layer %u: not in the configuration", unsigned(layerId));
    deliver(nullptr);
    return true;
  }
  const LayerSource& source = layer->getSourceRecord();
  plan.packaged = (configuration->getFlags() & kPackagedCustomLayers) != 0;
  plan.sourceKind = source.kind;
  std::shared_ptr<Environment> env = configuration->getEnvironment();

  std::string dir;
  if (env) {
    dir = plan.packaged ? env->getRootDir() + "/database/map_custom"
                        : env->getDataDirectory(Environment::kCustomCacheDir);
  }
  const std::string name = makeCustomLayerCacheName(*layer, configuration->getLoaderOptions().identifier,
                                                    source.version);
  plan.path = dir + "/" + name;
  plan.url = makeCustomLayerUrl(*layer);
  // The name comes from downloaded text; it must stay a file in the cache folder.
  plan.pathUsable = !dir.empty() && ConfigurationUtil::isPathInside(dir, plan.path);
  if (!plan.pathUsable) logError(kTag, "custom layer %u: no usable cache path", unsigned(layerId));
  if (plan.pathUsable && !plan.packaged) makeDirectories(dir.c_str());
  if (isCancelled()) return true;
  return runSteps(plan.pathUsable ? kCheckCache : kFail);
}

bool CustomLayerLoader::runSteps(Step step) {
  while (true) {
    if (isCancelled()) return true;
    switch (step) {
      case kCheckCache:
        step = fileExists(plan.path.c_str()) ? kRead : kDownload;
        break;
      case kDownload:
        if (plan.packaged) {
          step = kFail;
          break;
        }
        startDownload();
        return true;
      case kRead: {
        step = kFail;
        std::vector<uint8_t> bytes = readCsvCache(plan.path);
        if (bytes.empty() || plan.sourceKind != kSourceCustom) break;
        std::shared_ptr<CsvNonTileData> data = parseCsvLayer(layerId, bytes.data(), bytes.size());
        // A text without the point columns is no layer table: it is fetched again.
        // A table of them without rows is an empty layer, and loaded.
        if (!data) break;
        if (!data->namesPointColumns()) {
          logError(kTag, "custom layer %u: the table has no stack and geometry columns", unsigned(layerId));
          break;
        }
        deliver(data);
        return false;
      }
      case kFail:
        // A cache that could not be read or parsed goes, so the retry downloads anew;
        // first, so that whoever hears of the failure finds it gone.
        if (plan.pathUsable && !plan.packaged && fileExists(plan.path.c_str())) removeFile(plan.path.c_str());
        // An empty result tells the layer to fail and, when it may, retry.
        deliver(nullptr);
        return true;
    }
  }
}

void CustomLayerLoader::startDownload() {
  std::shared_ptr<CustomLayerLoader> self = weak_from_this().lock();
  if (!self) {
    // Nothing would keep the loader alive while the download runs.
    logError(kTag, "custom layer %u: a loader that downloads must be shared", unsigned(layerId));
    runSteps(kFail);
    return;
  }
  std::lock_guard<std::mutex> lock(mutex);
  if (downloadThread.joinable()) {
    // A second load of the same loader: the running download delivers for both.
    logError(kTag, "custom layer %u: already downloading", unsigned(layerId));
    return;
  }
  downloadStarted();
  try {
    downloadThread = std::thread([self, url = plan.url] {
      const DownloadEndGuard ended;
      setThreadName("CustomLayerDownload");
      std::shared_ptr<BufferRequest> request(self->downloadLayerFile(url), [](BufferRequest* r) {
        if (r) r->release();
      });
      AsyncTaskQueues* queues = getAsyncTaskQueues();
      AsyncTaskMainQueue* main = queues ? queues->mainQueue() : nullptr;
      {
        // Under the mutex: a loader cancelled from here on posts nothing.
        std::lock_guard<std::mutex> guard(self->mutex);
        if (self->isCancelled()) return;
        if (main) {
          main->post(
              [self, request] {
                self->joinDownloadThread();
                self->finishDownload(request);
              },
              0);
          return;
        }
      }
      // Without a main task thread the load ends here.
      self->finishDownload(request);
    });
  } catch (...) {
    // No thread started: nothing will count this download as ended.
    downloadEnded();
    throw;
  }
}

void CustomLayerLoader::finishDownload(const std::shared_ptr<BufferRequest>& request) {
  if (isCancelled()) return;
  runSteps(request && writeCsvCache(request->body(), plan.path) ? kRead : kFail);
}

BufferRequest* CustomLayerLoader::downloadLayerFile(const std::string& url) {
  HttpClient client(1);
  auto* request = new BufferRequest(url);
  std::shared_ptr<ConfigurationData> configuration = feature ? feature->configuration : nullptr;
  if (configuration) applySslSettings(request, *configuration);
  if (!request->verifyPeer || !request->verifyHost)
    logError(kTag, "TLS checks stay on for custom layer downloads");
  request->verifyPeer = true;
  request->verifyHost = true;
  // One attempt per load: a failed load is retried by the layer after its own delay.
  request->retriesLeft = 0;
  // A server that stalls or trickles ends the attempt like any other transfer of the engine.
  request->connectTimeoutMs = http::RequestDispatcher::kConnectTimeoutMs;
  request->lowSpeedLimit = http::RequestDispatcher::kLowSpeedLimit;
  request->lowSpeedTime = http::RequestDispatcher::kLowSpeedTime;
  client.addRequest(request);
  while (!isCancelled()) {
    int32_t outstanding = 0;
    if (!client.perform(&outstanding) || outstanding == 0) break;
  }
  const bool ok = !isCancelled() && request->succeeded && request->httpStatus == 200 && !request->body().empty();
  // Anything still running is dropped before the client goes.
  client.cancelRequest(request);
  if (ok) return request;
  request->release();
  return nullptr;
}

void CustomLayerLoader::scrambleCsvCache(uint8_t* bytes, size_t size) {
  for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(bytes[i] + kCacheScramble);
}

void CustomLayerLoader::unscrambleCsvCache(uint8_t* bytes, size_t size) {
  for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(bytes[i] - kCacheScramble);
}

bool CustomLayerLoader::writeCsvCache(const std::vector<uint8_t>& body, const std::string& path) {
  std::vector<uint8_t> bytes = body;
  scrambleCsvCache(bytes.data(), bytes.size());
  const std::string tmp = path + ".tmp";
  if (fileExists(tmp.c_str())) removeFile(tmp.c_str());
  if (fileExists(path.c_str())) removeFile(path.c_str());
  CQelFile file;
  if (!file.open(tmp.c_str(), CQelFile::kWrite | CQelFile::kCreate)) return false;
  const size_t written = bytes.empty() ? 0 : file.write(bytes.data(), bytes.size());
  const bool closed = file.close() == 0;
  if (written == bytes.size() && closed && replaceFile(tmp.c_str(), path.c_str())) return true;
  removeFile(tmp.c_str());
  return false;
}

std::vector<uint8_t> CustomLayerLoader::readCsvCache(const std::string& path) {
  CQelFile file;
  if (!file.open(path.c_str(), CQelFile::kRead)) {
    logError(kTag, "%s file open fail", path.c_str());
    return {};
  }
  const int64_t size = file.getSize();
  if (size <= 0 || size >= int64_t(0xFFFFFFFFu)) return {};
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  if (file.read(bytes.data(), bytes.size()) != bytes.size()) return {};
  file.close();
  unscrambleCsvCache(bytes.data(), bytes.size());
  return bytes;
}

}  // namespace qel
