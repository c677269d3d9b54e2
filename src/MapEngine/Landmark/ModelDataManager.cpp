/*
 * Answers model requests on one worker thread that takes two kinds of message from a single queue.
 * A request is served from the memory cache, else read from the database and parsed at once, or
 * handed to the work queue as a download. The download's answer is posted back to the same queue,
 * so parsing and cache changes stay on the worker and the cache needs no lock. initialize picks
 * one of the two modes before the worker starts; finalize ends the worker first and frees what it
 * used afterwards.
 */
#include "MapEngine/Landmark/ModelDataManager.h"

#include <atomic>
#include <cstdlib>
#include <vector>

#include "MCL/parser/ApplicationConfiguration.h"
#include "MCL/parser/ConfigurationData.h"
#include "MCL/parser/LayerConfiguration.h"
#include "MCL/parser/LayerInfo.h"
#include "MCL/parser/LayerType.h"
#include "MCL/util/Environment.h"
#include "MapEngine/Landmark/ModelData.h"
#include "MapEngine/Landmark/ModelDataRequest.h"
#include "MapEngine/Landmark/ModelEtc2DiskCache.h"
#include "MapEngine/Landmark/ModelHttpRequest.h"
#include "MapEngine/Landmark/ModelHttpResponse.h"
#include "MapEngine/Landmark/ModelWorkQueue.h"
#include "MapEngine/Landmark/ObjectParam.h"
#include "base/DelayedMessage.h"
#include "base/DelayedMessageQueue.h"
#include "base/Log.h"
#include "base/ThreadUtil.h"
#include "base/httpclient/DiskCacheStore.h"
#include "base/httpclient/HttpUtil.h"

namespace qel {

namespace {

std::atomic<ModelDataManager*> gInstance{nullptr};

using RequestParam = ObjectParam<std::shared_ptr<ModelDataRequest>>;
using ResponseParam = ObjectParam<std::shared_ptr<ModelHttpResponse>>;

template <typename Param, typename Value>
void postParam(DelayedMessageQueue& queue, int type, Value value) {
  auto* param = new Param(std::move(value));
  queue.postObject(type, param);
  param->release();  // the message holds its own reference
}

}  // namespace

ModelDataManager* ModelDataManager::createInstance() {
  if (!gInstance.load()) gInstance.store(new ModelDataManager());
  return gInstance.load();
}

ModelDataManager* ModelDataManager::getInstance() { return gInstance.load(); }

// The pointer is cleared before the delete, so getInstance already returns null while the
// destructor is joining the worker.
void ModelDataManager::destroyInstance() { delete gInstance.exchange(nullptr); }

ModelDataManager::ModelDataManager() = default;

// Also fine after an explicit finalize: the queue is then null and the worker no longer joinable.
ModelDataManager::~ModelDataManager() { finalize(); }

bool ModelDataManager::hasQueue() const {
  std::lock_guard<std::mutex> lock(stateMutex);
  return queue != nullptr;
}

bool ModelDataManager::initialize(const std::shared_ptr<ConfigurationData>& configuration) {
  if (!configuration || hasQueue()) return false;
  const ConfigurationLoaderParams& options = configuration->getLoaderOptions();
  auto environment = configuration->getEnvironment();
  // An environment takes precedence over the loader options even when its path is empty; the
  // resource package is the fallback for both.
  std::string path = environment ? environment->getLandmarkFile() : options.landmarkFile;
  if (path.empty()) path = configuration->findResourcePackage("MODEL_RESOURCE", "3DMODEL_ETC2_DB");

  // A path settles on database mode. If that database fails to open, the manager stays inactive
  // and does not turn to downloads.
  if (!path.empty()) {
    auto cache = std::make_unique<ModelEtc2DiskCache>();
    if (!cache->initialize(path, true)) {
      logEngineError("Model disk cache open Fail !!![%s]", path.c_str());
      return false;
    }
    database = std::move(cache);
  } else {
    auto app = configuration->getApplicationConfiguration();
    if (!app) return false;
    const auto age = app->getProperty("3dLandmarkMaxAge");
    // A missing property gives -1, "3600" gives 3600, and text that does not start with a number
    // gives 0.
    maxAge = age.first ? static_cast<int64_t>(std::strtoul(age.second.c_str(), nullptr, 10)) : -1;
    const auto prefix = app->getProperty("3dLandmarkUrlPrefix");
    if (!prefix.first) return false;
    auto layers = configuration->getLayerConfiguration();
    const size_t count = layers ? layers->getLayerCount() : 0;
    for (size_t i = 0; i < count; ++i) {
      // Downloads are set up only if the configuration has a model layer; the first one found is
      // enough and ends the loop.
      if (layers->getLayerAt(i).getType() != kLayerTypeModel) continue;
      urlBase = HttpUtil::joinUrl(options.baseUrlPrefix, prefix.second);
      const std::string dir = environment ? environment->getDataDirectory(Environment::kResourceCacheDir)
                                          : options.cacheDir + "/resource";
      // Opened and checked by the dispatcher thread's first use, not on the caller's thread.
      httpCache = std::make_unique<http::DiskCacheStore>(dir + "/cache.db", 0, http::DiskCacheStore::Open::kAtFirstUse);
      workQueue = std::make_unique<ModelWorkQueue>(httpCache.get());
      workQueue->start();
      verifyPeer = options.sslVerifyPeer != 0;
      verifyHost = options.sslVerifyHost != 0;
      caFile = options.caCertFile;
      break;
    }
    if (!workQueue) {
      httpCache.reset();
      urlBase.clear();
      return false;
    }
  }
  {
    std::lock_guard<std::mutex> lock(stateMutex);
    // The queue must exist before the thread starts, because workerThread fetches it once and
    // returns if it is null.
    queue = std::make_unique<DelayedMessageQueue>();
  }
  worker = std::thread(&ModelDataManager::workerThread, this);
  return true;
}

void ModelDataManager::finalize() {
  DelayedMessageQueue* running = nullptr;
  {
    std::lock_guard<std::mutex> lock(stateMutex);
    // Only the pointer is fetched under the lock. Joining with the lock held could deadlock, as
    // workerThread takes the same lock when it starts.
    running = queue.get();
  }
  if (running) running->quit();
  // The worker pushes into workQueue and changes the memory cache, so it has to be gone before
  // either is torn down.
  if (worker.joinable()) worker.join();
  // A check of a large cache file that runs is ended rather than waited for.
  if (httpCache) httpCache->cancelOpen();
  // Jobs in this queue hold raw pointers to httpCache and to the message queue, so it is stopped
  // and freed before both.
  if (workQueue) workQueue->stop();
  workQueue.reset();
  httpCache.reset();
  urlBase.clear();
  recency.clear();
  index.clear();
  {
    std::lock_guard<std::mutex> lock(stateMutex);
    queue.reset();
  }
  database.reset();
}

void ModelDataManager::enqueue(std::shared_ptr<ModelDataRequest> request) {
  if (!request) return;
  std::lock_guard<std::mutex> lock(stateMutex);
  // Test and post share one lock, so finalize cannot free the queue between them.
  if (queue) postParam<RequestParam>(*queue, kRequest, std::move(request));
}

void ModelDataManager::setMaxCacheSize(uint64_t bytes) {
  if (!workQueue) return;
  http::DiskCacheStore* cache = httpCache.get();
  // The job captures the raw cache pointer, which stays valid because finalize frees the work
  // queue before the cache.
  workQueue->post([cache, bytes] {
    if (cache) cache->setSizeLimit(static_cast<int64_t>(bytes));
  });
}

void ModelDataManager::workerThread() {
  setThreadName("ModelData");
  setThreadPriority(1);
  DelayedMessageQueue* messages = nullptr;
  {
    std::lock_guard<std::mutex> lock(stateMutex);
    messages = queue.get();
  }
  if (!messages) return;
  // A null message ends the loop and with it the thread.
  while (DelayedMessage* message = messages->take()) {
    if (message->type == kRequest) {
      if (auto* param = static_cast<RequestParam*>(message->object)) handleRequest(param->value);
    } else if (message->type == kDownloaded) {
      if (auto* param = static_cast<ResponseParam*>(message->object)) handleDownload(param->value);
    }
    // Recycled only after the handler returns, since the handler works on a reference into the
    // message's object.
    messages->recycle(message);
  }
}

std::shared_ptr<ModelData> ModelDataManager::lookup(const Key& key) {
  auto it = index.find(key);
  if (it == index.end()) return nullptr;
  // splice moves the list node without invalidating iterators, so the one stored in index remains
  // correct.
  recency.splice(recency.begin(), recency, it->second);
  return it->second->second;
}

void ModelDataManager::insert(const Key& key, const std::shared_ptr<ModelData>& model) {
  // Two requests for one key can both miss and both download; the second result is then not
  // stored, and the first stays cached.
  if (index.count(key)) return;
  recency.emplace_front(key, model);
  index.emplace(key, recency.begin());
  if (recency.size() > kMemoryCacheCount) {
    // The index entry goes first because its key is read from the list node about to be removed.
    // The 21st model pushes out the least recently used one, which lives on while a request still
    // shares it.
    index.erase(recency.back().first);
    recency.pop_back();
  }
}

void ModelDataManager::finish(const std::shared_ptr<ModelDataRequest>& request, std::shared_ptr<ModelData> model) {
  request->result = std::move(model);
  // The result is set before the callback, which runs on the worker thread and so delays the next
  // message while it lasts. A null result means that no model could be had.
  if (request->onDone) request->onDone();
}

void ModelDataManager::handleRequest(const std::shared_ptr<ModelDataRequest>& request) {
  // A cancelled request is dropped without its callback.
  if (!request || request->cancelled.load()) return;
  // The texture index is part of the key, so one model with two variants takes two cache places.
  const Key key(request->id, request->textureIndex);
  if (auto cached = lookup(key)) {
    finish(request, std::move(cached));
    return;
  }
  if (workQueue) {
    if (!ModelHttpRequest::isValidModelId(request->id)) {
      logError("ModelData", "refused model id \"%s\"", request->id.c_str());
      finish(request, nullptr);
      return;
    }
    // Read without stateMutex: finalize resets the queue only after joining this thread.
    DelayedMessageQueue* messages = queue.get();
    auto download = std::make_shared<ModelHttpRequest>(
        urlBase, request, [messages](std::shared_ptr<ModelHttpResponse> answer) {
          postParam<ResponseParam>(*messages, kDownloaded, std::move(answer));
        });
    download->verifyPeer = verifyPeer;
    download->verifyHost = verifyHost;
    download->caFile = caFile;
    download->maxAge = maxAge;
    workQueue->push(std::move(download));
    // Nothing is finished yet; handleDownload calls finish when the answer arrives.
    return;
  }
  std::shared_ptr<ModelData> model;
  std::vector<uint8_t> bytes;
  if (database && database->readModelData(*request, bytes, nullptr) == ModelDiskCacheInterface::kFound &&
      !bytes.empty()) {
    model = ModelData::parse(request->id, bytes.data(), bytes.size(), request->textureIndex);
    // Failures are not cached, so a later request for the same key reads the database again.
    if (model) insert(key, model);
  }
  finish(request, std::move(model));
}

void ModelDataManager::handleDownload(const std::shared_ptr<ModelHttpResponse>& answer) {
  // Cancellation is tested again because it may have come during the download; the answer is then
  // neither parsed nor cached.
  if (!answer || !answer->request || answer->request->cancelled.load()) return;
  const std::shared_ptr<ModelDataRequest>& request = answer->request;
  std::shared_ptr<ModelData> model;
  if (answer->response) {
    const std::vector<uint8_t>* body = &answer->response->body;
    // With an empty body, the data of the attached cache entry is used, if there is one.
    if (body->empty() && answer->response->entry) body = &answer->response->entry->data;
    if (!body->empty()) {
      model = ModelData::parse(request->id, body->data(), body->size(), request->textureIndex);
      if (model) insert(Key(request->id, request->textureIndex), model);
    }
  }
  finish(request, std::move(model));
}

}  // namespace qel
