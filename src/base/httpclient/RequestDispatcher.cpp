/*
 * Takes work items from a queue and answers each from the cache or through a transfer, all on the
 * thread that calls run. An item passes through handle, then answerFromCache, and if that gives no
 * answer through startTransfer; its completion handler, called while the client performs, ends in
 * onTransferDone. There the response is turned into a cache entry, stored and delivered. RunState
 * links these steps and holds the one transfer per URL that cached items share, along with the
 * items waiting for it. It needs no lock because only this thread touches it.
 */
#include "base/httpclient/RequestDispatcher.h"

#include <cstdlib>
#include <map>
#include <utility>

#include "base/Log.h"
#include "base/StringUtil.h"
#include "base/httpclient/HttpDate.h"
#include "base/httpclient/UrlRequest.h"

namespace qel::http {

namespace {

constexpr const char* kTag = "HttpClient";

const std::string* findHeader(const HeaderMap& headers, const char* name) {
  auto it = headers.find(name);
  return it == headers.end() ? nullptr : &it->second;
}

// An absent header and an unreadable date both give 0, so the tests on dates below ask for at
// least 1.
int64_t headerDate(const HeaderMap& headers, const char* name) {
  const std::string* value = findHeader(headers, name);
  return value ? parseHttpDate(*value) : 0;
}

// emplace leaves a name that is already present alone, so the first of several equal headers wins.
HeaderMap firstValues(const HttpHeaderList& headers) {
  HeaderMap map;
  for (const auto& h : headers) map.emplace(h.first, h.second);
  return map;
}

// Work items are outside code: an exception from one must not end the dispatcher thread.
template <class F>
void guarded(const char* what, F&& call) {
  try {
    call();
  } catch (...) {
    logError(kTag, "request dispatcher: %s threw", what);
  }
}

}  // namespace

// The lifetime comes from the first source that applies: Cache-Control, then Expires, then the age
// of the document. It is added to the local clock, so expireDate can be compared with nowSeconds.
// When no source applies expiry stays 0: the entry is stale at once, but can still be revalidated.
std::shared_ptr<CacheStore::Entry> makeCacheEntry(const HeaderMap& headers, const std::vector<uint8_t>& body) {
  int64_t now = nowSeconds();
  int64_t date = headerDate(headers, "Date");
  int64_t lastModified = headerDate(headers, "Last-Modified");
  int64_t expires = headerDate(headers, "Expires");
  const std::string* etag = findHeader(headers, "ETag");

  int64_t expiry = 0;
  if (const std::string* cacheControl = findHeader(headers, "Cache-Control")) {
    std::vector<std::string> pieces;
    splitString(*cacheControl, ",", pieces);
    int64_t lifetime = 0;
    for (const std::string& raw : pieces) {
      std::string piece = trimString(raw);
      if (piece == "no-store") return nullptr;
      if (piece == "no-cache") {
        lifetime = 0;
      } else if (startsWith(piece, "max-age=")) {
        lifetime = std::strtol(piece.c_str() + 8, nullptr, 10);
      }
    }
    expiry = addSeconds(now, lifetime);
  } else if (date >= 1 && expires >= date) {
    // Both dates come from the server, so a wrong server clock cancels out: Date 12:00 and Expires
    // 12:10 give 600 seconds from the local now.
    expiry = addSeconds(now, expires - date);
  } else if (lastModified >= 1 && date >= lastModified) {
    // A tenth of the time since the last change: a document modified 100000 seconds before Date
    // stays fresh for 10000 seconds.
    expiry = addSeconds(now, (date - lastModified) / 10);
  }

  auto entry = std::make_shared<CacheStore::Entry>();
  entry->data = body;
  if (etag) entry->etag = *etag;
  entry->serverDate = date;
  entry->lastModified = lastModified;
  entry->expireDate = expiry;
  entry->headers = headers;
  return entry;
}

// State of one run: made when run starts, dropped when it returns. Transfers
// that finish after that find it gone and do nothing.
struct RequestDispatcher::RunState {
  RequestQueue* queue = nullptr;
  CacheStore* store = nullptr;
  // Holds only items with useCache set, at most one for each URL; later ones for the same URL go
  // to waiters.
  std::map<std::string, std::shared_ptr<Request>> inFlight;
  std::multimap<std::string, std::shared_ptr<Request>> waiters;
};

RequestDispatcher::RequestDispatcher(RequestQueue* queue, CacheStore* store, HttpClient* client)
    : mQueue(queue), mStore(store), mClient(client) {}

RequestDispatcher::~RequestDispatcher() = default;

void RequestDispatcher::stop() { mQueue->close(); }

// With nothing outstanding the loop blocks in take. Otherwise it only polls the queue, because
// running transfers advance only while perform is called. Returning drops the last lasting
// reference to state, which turns later completions into no-ops.
void RequestDispatcher::run() {
  auto state = std::make_shared<RunState>();
  state->queue = mQueue;
  state->store = mStore;
  int32_t outstanding = 0;
  for (;;) {
    std::shared_ptr<Request> item;
    if (outstanding == 0) {
      if (!mQueue->take(item)) break;
    } else {
      bool closed = false;
      if (!mQueue->tryTake(item, closed)) {
        if (closed) break;
        if (!mClient->perform(&outstanding)) outstanding = 0;
        continue;
      }
    }
    handle(state, item);
    // Released before the pass, so the loop itself does not keep the item alive while completion
    // handlers run.
    item.reset();
    if (!mClient->perform(&outstanding)) outstanding = 0;
  }
}

// False means a transfer is needed. A stale entry is then left in item->keptEntry, from which
// startTransfer makes the request conditional.
bool RequestDispatcher::answerFromCache(const std::shared_ptr<Request>& item) {
  if (!mStore) return false;
  std::shared_ptr<CacheStore::Entry> entry = mStore->get(item->url);
  if (!entry) return false;
  if (!item->isWholeBody(entry->data)) {
    // Neither served nor revalidated: the body is fetched whole.
    mStore->remove(item->url);
    return false;
  }
  int64_t now = nowSeconds();
  // Both limits must hold. With serverDate 1000 and maxAge 60 the entry is stale from 1061 on,
  // even if expireDate is later; a negative maxAge leaves expireDate alone to decide.
  bool fresh = entry->expireDate >= now && (item->maxAge < 0 || addSeconds(entry->serverDate, item->maxAge) >= now);
  if (!fresh) {
    item->keptEntry = std::move(entry);
    return false;
  }
  auto response = std::make_unique<Response>();
  response->status = 200;
  response->body = entry->data;
  response->entry = std::move(entry);
  guarded("onResponse", [&] { item->onResponse(response); });
  return true;
}

void RequestDispatcher::handle(const std::shared_ptr<RunState>& state, const std::shared_ptr<Request>& item) {
  // Starts as true so that an item whose preempt throws is dropped instead of fetched.
  bool preempted = true;
  guarded("preempt", [&] { preempted = item->preempt(); });
  if (preempted) return;
  if (item->useCache) {
    if (state->inFlight.count(item->url)) {
      state->waiters.emplace(item->url, item);
      return;
    }
    if (answerFromCache(item)) return;
  }
  startTransfer(state, item);
  // Recording the item after startTransfer is early enough: addRequest starts nothing before the
  // next perform pass, so the completion cannot come first.
  if (item->useCache) state->inFlight[item->url] = item;
}

void RequestDispatcher::startTransfer(const std::shared_ptr<RunState>& state, const std::shared_ptr<Request>& item) {
  auto* transfer = new UrlRequest(item);
  transfer->acceptGzip = item->acceptGzip;
  transfer->verifyPeer = item->verifyPeer;
  transfer->verifyHost = item->verifyHost;
  transfer->caFile = item->caFile;
  transfer->wantsHeaders = true;
  transfer->connectTimeoutMs = kConnectTimeoutMs;
  transfer->lowSpeedLimit = kLowSpeedLimit;
  transfer->lowSpeedTime = kLowSpeedTime;
  transfer->largeBody = item->largeBody;
  if (const auto& kept = item->keptEntry) {
    if (!kept->etag.empty()) transfer->requestHeaders.emplace_back("If-None-Match", kept->etag);
    // A stored date that cannot be written as an HTTP date is left out.
    std::string since = kept->lastModified >= 1 ? formatHttpDate(kept->lastModified) : std::string();
    if (!since.empty()) transfer->requestHeaders.emplace_back("If-Modified-Since", std::move(since));
  }
  // The handler can outlive the run that created it, so it must not keep the state, with its raw
  // queue and store pointers, alive.
  std::weak_ptr<RunState> weakState = state;
  transfer->completionHandler = [weakState](HttpRequest* done) { onTransferDone(weakState, done); };
  mClient->addRequest(transfer);
  // Gives up the creator's reference; from here the one taken by addRequest keeps the transfer
  // alive.
  transfer->release();
}

void RequestDispatcher::onTransferDone(const std::weak_ptr<RunState>& weakState, HttpRequest* done) {
  std::shared_ptr<RunState> state = weakState.lock();
  if (!state) return;
  auto* transfer = static_cast<UrlRequest*>(done);
  std::shared_ptr<Request> item = transfer->item();
  if (!item) return;

  // Only this item's own in-flight entry goes; its waiters are looked up again.
  auto flying = state->inFlight.find(item->url);
  // An item with useCache off can finish while another item's transfer for the same URL is in
  // flight; comparing the items keeps that entry in place.
  if (flying != state->inFlight.end() && flying->second == item) {
    state->inFlight.erase(flying);
    auto range = state->waiters.equal_range(item->url);
    // Waiters go through handle again, after this handler has returned and any new entry is
    // stored. They may then be answered from the cache, or the first of them starts the next
    // transfer.
    for (auto it = range.first; it != range.second; ++it) state->queue->push(std::move(it->second));
    state->waiters.erase(range.first, range.second);
  }

  if (!transfer->succeeded) {
    std::unique_ptr<Response> none;
    guarded("onFailure", [&] { item->onFailure(Request::kTransferFailed, none); });
    return;
  }

  int32_t status = transfer->httpStatus;
  std::shared_ptr<CacheStore::Entry> entry;
  bool store = true;
  if (status >= 200 && status <= 299) {
    // The entry copies the body, so it must be made before the body is moved into the response
    // below.
    entry = makeCacheEntry(firstValues(transfer->responseHeaders), transfer->body());
    // A body cut short leaves the cached copy as it was.
    store = item->isWholeBody(transfer->body());
  } else if (status == 304) {
    if (const auto& kept = item->keptEntry) {
      HeaderMap merged = firstValues(transfer->responseHeaders);
      for (const auto& h : kept->headers) merged.emplace(h.first, h.second);  // present names stay
      // The kept body gets a new expiry from the merged headers, where values from the 304
      // override the stored ones.
      entry = makeCacheEntry(merged, kept->data);
    }
  } else {
    auto response = std::make_unique<Response>();
    response->status = status;
    response->body = std::move(transfer->body());
    int32_t reason = status >= 400 && status <= 499 ? Request::kClientError : Request::kOtherStatus;
    guarded("onFailure", [&] { item->onFailure(reason, response); });
    return;
  }

  // After a 304 response->body holds only what that transfer brought; the document itself is in
  // response->entry. That is null for "no-store" or for a 304 without a kept entry, and nothing is
  // stored then.
  auto response = std::make_unique<Response>();
  response->status = status;
  response->body = std::move(transfer->body());
  response->entry = entry;
  // A response that could not be cached is still answered; the store logged why.
  if (item->useCache && store && entry && state->store) state->store->put(item->url, *entry);
  guarded("onResponse", [&] { item->onResponse(response); });
}

}  // namespace qel::http
