/*
 * Runs a request dispatcher on its own thread over one queue. Closures travel through that queue
 * as RunInQueue items, beside the downloads.
 */
#include "MapEngine/Landmark/ModelWorkQueue.h"

#include <utility>

#include "MapEngine/Landmark/RunInQueue.h"

namespace qel {

ModelWorkQueue::ModelWorkQueue(http::CacheStore* store) : cache(store) {}

ModelWorkQueue::~ModelWorkQueue() { stop(); }

void ModelWorkQueue::start() {
  if (thread.joinable()) return;
  client = std::make_unique<HttpClient>(2);
  dispatcher = std::make_unique<http::RequestDispatcher>(&queue, cache, client.get());
  http::RequestDispatcher* running = dispatcher.get();
  thread = std::thread([running] { running->run(); });
}

void ModelWorkQueue::push(std::shared_ptr<http::Request> request) {
  if (request) queue.push(std::move(request));
}

void ModelWorkQueue::post(std::function<void()> closure) { push(std::make_shared<RunInQueue>(std::move(closure))); }

void ModelWorkQueue::stop() {
  // The thread runs inside the dispatcher, which holds a pointer to the client, hence the order:
  // stop, join, then destroy dispatcher and client.
  if (dispatcher) dispatcher->stop();
  if (thread.joinable()) thread.join();
  dispatcher.reset();
  client.reset();
}

}  // namespace qel
