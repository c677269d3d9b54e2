// Turns dispatcher work items into answers, with an HTTP response cache in
// front of the network: fresh entries answer at once, stale ones are
// revalidated with conditional requests, and items for a URL already in
// flight wait for that transfer. Runs on a thread of its own; owns nothing.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/httpclient/CacheStore.h"
#include "base/httpclient/HttpClient.h"
#include "base/httpclient/Request.h"
#include "base/httpclient/RequestQueue.h"

namespace qel::http {

// A cache entry from response headers and body, or null when the response
// must not be stored ("no-store").
std::shared_ptr<CacheStore::Entry> makeCacheEntry(const HeaderMap& headers, const std::vector<uint8_t>& body);

class RequestDispatcher {
 public:
  // Connection set-up of every transfer.
  static constexpr int32_t kConnectTimeoutMs = 5000;
  static constexpr int64_t kLowSpeedLimit = 100;  // bytes per second
  static constexpr int64_t kLowSpeedTime = 5;     // seconds

  // None of them is owned; store may be null (nothing is cached then).
  RequestDispatcher(RequestQueue* queue, CacheStore* store, HttpClient* client);
  virtual ~RequestDispatcher();
  RequestDispatcher(const RequestDispatcher&) = delete;
  RequestDispatcher& operator=(const RequestDispatcher&) = delete;

  // The thread body; returns when the queue is closed.
  void run();
  // Closes the queue.
  void stop();

 private:
  struct RunState;

  void handle(const std::shared_ptr<RunState>& state, const std::shared_ptr<Request>& item);
  bool answerFromCache(const std::shared_ptr<Request>& item);
  void startTransfer(const std::shared_ptr<RunState>& state, const std::shared_ptr<Request>& item);
  static void onTransferDone(const std::weak_ptr<RunState>& weakState, HttpRequest* transfer);

  RequestQueue* mQueue;
  CacheStore* mStore;
  HttpClient* mClient;
};

}  // namespace qel::http
