// The download side of the model data manager: a request queue drained by
// the HTTP request dispatcher on a thread of its own, in front of the
// model HTTP cache, with one HTTP client of 2 connections.
#pragma once

#include <functional>
#include <memory>
#include <thread>

#include "base/httpclient/CacheStore.h"
#include "base/httpclient/HttpClient.h"
#include "base/httpclient/Request.h"
#include "base/httpclient/RequestDispatcher.h"
#include "base/httpclient/RequestQueue.h"

namespace qel {

class ModelWorkQueue {
 public:
  explicit ModelWorkQueue(http::CacheStore* cache);
  ~ModelWorkQueue();
  ModelWorkQueue(const ModelWorkQueue&) = delete;
  ModelWorkQueue& operator=(const ModelWorkQueue&) = delete;

  void start();
  void push(std::shared_ptr<http::Request> request);
  // Runs the closure on the dispatcher thread, in order with the downloads.
  void post(std::function<void()> closure);
  // Stops the dispatcher and joins its thread; queued requests stay unanswered.
  void stop();

 private:
  http::CacheStore* cache;
  http::RequestQueue queue;
  std::unique_ptr<HttpClient> client;
  std::unique_ptr<http::RequestDispatcher> dispatcher;
  std::thread thread;
};

}  // namespace qel
