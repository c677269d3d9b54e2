#include "base/httpclient/HttpClient.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <map>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "base/Log.h"
#include "base/TimeUtil.h"

namespace qel {

namespace {

constexpr const char* kTag = "HttpClient";

void sleepMs(int64_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// A request's callbacks are outside code: an exception from one must not
// leave the client's lists half updated.
template <class F>
void guarded(HttpRequest* r, F&& call) {
  try {
    call();
  } catch (...) {
    logError(kTag, "request %d: callback threw", r->id);
  }
}

}  // namespace

struct HttpClient::Private {
  struct Group {
    int32_t limit = 0;  // 0: no limit
    std::deque<HttpRequest*> pending;
    std::set<EasyRequest*> running;
  };

  Group& group(int32_t id) { return groups[id]; }

  // A started transfer goes to libcurl only once a connection (of the client
  // and of its host) is free: libcurl counts the time a transfer waits for one
  // in its time limit, so behind a slow transfer a queued one could run out of
  // time before it has sent a byte.
  // A transfer's host key is worked out once, when it is queued, and kept with
  // it until its connection is freed, so taking and freeing count the same key.
  struct Waiting {
    EasyRequest* easy;
    std::string host;
  };
  bool hasConnection(const std::string& host) const {
    if (maxConnections > 0 && inMulti >= maxConnections) return false;
    if (maxHostConnections <= 0) return true;
    auto it = perHost.find(host);
    return it == perHost.end() || it->second < maxHostConnections;
  }
  void connectionTaken(EasyRequest* easy, std::string host) {
    ++inMulti;
    ++perHost[host];
    hostOf[easy] = std::move(host);
  }
  void connectionFreed(EasyRequest* easy) {
    auto held = hostOf.find(easy);
    if (held == hostOf.end()) return;
    --inMulti;
    auto it = perHost.find(held->second);
    if (it != perHost.end() && --it->second <= 0) perHost.erase(it);
    hostOf.erase(held);
  }
  // Takes a started transfer off the list of those waiting for a connection; false when it was not there.
  bool stopWaiting(EasyRequest* easy) {
    auto it = std::find_if(waiting.begin(), waiting.end(), [easy](const Waiting& w) { return w.easy == easy; });
    if (it == waiting.end()) return false;
    waiting.erase(it);
    return true;
  }

  std::map<int32_t, Group> groups;
  // Started transfers (in their group's running set) not yet handed to
  // libcurl, in the order they started.
  std::deque<Waiting> waiting;
  int32_t inMulti = 0;
  std::map<std::string, int32_t> perHost;
  // The host each transfer inside libcurl holds a connection of.
  std::map<EasyRequest*, std::string> hostOf;
  CURLM* multi = nullptr;
  std::string userAgent;
  int32_t maxConnections = 0;
  int32_t maxHostConnections = 0;
  int32_t idlePasses = 0;
};

std::string HttpClient::hostKey(const std::string& url) {
  // libcurl's own parser splits the URL as the transfer will: user info, IPv6
  // literals and a missing port (its scheme's default) included.
  std::string key;
  CURLU* parsed = curl_url();
  if (parsed && curl_url_set(parsed, CURLUPART_URL, url.c_str(), CURLU_GUESS_SCHEME) == CURLUE_OK) {
    char* scheme = nullptr;
    char* host = nullptr;
    char* port = nullptr;
    if (curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
      key.append(scheme).append("://").append(host).append(":").append(port);
    }
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
  }
  curl_url_cleanup(parsed);
  // A URL that libcurl cannot parse fails at once: it counts as a host of its own.
  if (key.empty()) key = url;
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return key;
}

HttpClient::HttpClient(int32_t maxConnections) : HttpClient(getUserAgent(), maxConnections) {}

HttpClient::HttpClient(std::string userAgent, int32_t maxConnections) : d(new Private) {
  acquireCurlGlobal();
  d->userAgent = std::move(userAgent);
  d->maxConnections = maxConnections;
  d->multi = curl_multi_init();
  if (d->multi) {
    curl_multi_setopt(d->multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, static_cast<long>(maxConnections));
    curl_multi_setopt(d->multi, CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_NOTHING));
  } else {
    logError(kTag, "curl_multi_init() failed");
  }
  d->group(0).limit = 2 * maxConnections;
}

HttpClient::~HttpClient() {
  for (auto& entry : d->groups) {
    Private::Group& g = entry.second;
    for (EasyRequest* easy : g.running) {
      if (!d->stopWaiting(easy) && d->multi && easy->handle()) curl_multi_remove_handle(d->multi, easy->handle());
      delete easy;
    }
    g.running.clear();
    for (HttpRequest* r : g.pending) r->release();
    g.pending.clear();
  }
  for (RetryEntry& e : mRetryList) e.request->release();
  mRetryList.clear();
  if (d->multi) curl_multi_cleanup(d->multi);
  releaseCurlGlobal();
}

void HttpClient::setMaxHostConnections(int32_t count) {
  d->maxHostConnections = count;
  if (d->multi) curl_multi_setopt(d->multi, CURLMOPT_MAX_HOST_CONNECTIONS, static_cast<long>(count));
}

void HttpClient::setGroupLimit(int32_t group, int32_t limit) { d->group(group).limit = limit; }

void HttpClient::addRequest(HttpRequest* request) {
  if (!request) return;
  request->addRef();
  d->group(request->group).pending.push_back(request);
}

void HttpClient::cancelRequest(HttpRequest* request) {
  if (!request) return;
  Private::Group& g = d->group(request->group);
  auto running = std::find_if(g.running.begin(), g.running.end(),
                              [request](EasyRequest* easy) { return easy->request() == request; });
  if (running != g.running.end()) {
    EasyRequest* easy = *running;
    g.running.erase(running);
    if (!d->stopWaiting(easy)) {
      d->connectionFreed(easy);
      if (d->multi && easy->handle()) curl_multi_remove_handle(d->multi, easy->handle());
    }
    delete easy;
  } else {
    auto pending = std::find(g.pending.begin(), g.pending.end(), request);
    if (pending != g.pending.end()) {
      g.pending.erase(pending);
      request->release();
    }
  }
  auto retry = std::find_if(mRetryList.begin(), mRetryList.end(),
                            [request](const RetryEntry& e) { return e.request == request; });
  if (retry != mRetryList.end()) {
    HttpRequest* r = retry->request;
    mRetryList.erase(retry);
    r->release();
  }
}

void HttpClient::moveDueRetries() {
  if (mRetryList.empty()) return;
  int64_t now = getElapsedMilliseconds();
  while (!mRetryList.empty() && mRetryList.front().dueMs <= now) {
    HttpRequest* r = mRetryList.front().request;
    mRetryList.pop_front();
    // The list's reference moves to the pending list.
    d->group(r->group).pending.push_back(r);
  }
}

int32_t HttpClient::startPending() {
  admitPending();
  return startWaiting();
}

void HttpClient::admitPending() {
  for (auto& entry : d->groups) {
    Private::Group& g = entry.second;
    while (!g.pending.empty() && (g.limit == 0 || static_cast<int32_t>(g.running.size()) < g.limit)) {
      HttpRequest* r = g.pending.front();
      g.pending.pop_front();
      bool cancelled = false;
      guarded(r, [&] { cancelled = r->isCancelled(); });
      if (cancelled) {
        r->errorCode = 42;
        guarded(r, [&] {
          if (r->completionHandler) r->completionHandler(r);
        });
        r->release();
        continue;
      }
      auto* easy = new EasyRequest(r);
      r->release();
      easy->setUserAgent(d->userAgent);
      if (!easy->isValid() || !d->multi) {
        failToStart(easy);
        continue;
      }
      g.running.insert(easy);
      d->waiting.push_back({easy, hostKey(easy->request()->url)});
    }
  }
}

int32_t HttpClient::startWaiting() {
  // Oldest first, each as soon as its connection is free. Transfers that libcurl
  // refuses are reported after the walk: their handlers may cancel requests of
  // this client, which takes them off the list being walked.
  std::vector<EasyRequest*> refused;
  int32_t started = 0;
  for (auto it = d->waiting.begin(); it != d->waiting.end();) {
    if (!d->hasConnection(it->host)) {
      ++it;
      continue;
    }
    EasyRequest* easy = it->easy;
    std::string host = std::move(it->host);
    it = d->waiting.erase(it);
    if (curl_multi_add_handle(d->multi, easy->handle()) != CURLM_OK) {
      d->group(easy->request()->group).running.erase(easy);
      refused.push_back(easy);
      continue;
    }
    d->connectionTaken(easy, std::move(host));
    ++started;
  }
  for (EasyRequest* easy : refused) failToStart(easy);
  return started;
}

void HttpClient::failToStart(EasyRequest* easy) {
  // Without a handle the transfer cannot run: report it as failed.
  HttpRequest* r = easy->request();
  logError(kTag, "request %d: cannot start transfer", r->id);
  r->transferResult = CURLE_OUT_OF_MEMORY;
  r->errorCode = mapCurlError(CURLE_OUT_OF_MEMORY);
  guarded(r, [&] {
    easy->finishFailed();
    if (r->completionHandler) r->completionHandler(r);
  });
  delete easy;
}

void HttpClient::addRetry(HttpRequest* request) {
  request->addRef();
  int64_t due = getElapsedMilliseconds() + kRetryDelayMs;
  auto later = std::find_if(mRetryList.begin(), mRetryList.end(), [due](const RetryEntry& e) { return e.dueMs > due; });
  mRetryList.insert(later, RetryEntry{request, due});
}

void HttpClient::detach(EasyRequest* easy) {
  d->group(easy->request()->group).running.erase(easy);
  d->connectionFreed(easy);
  if (easy->handle()) curl_multi_remove_handle(d->multi, easy->handle());
}

void HttpClient::complete(EasyRequest* easy, int result) {
  HttpRequest* r = easy->request();
  r->transferResult = result;
  r->errorCode = mapCurlError(result);
  guarded(r, [&] {
    if (result == CURLE_OK) {
      easy->finishSucceeded();
      if (r->completionHandler) r->completionHandler(r);
      return;
    }
    logError(kTag, "done(%d): CURLcode: %d", r->id, result);
    if (easy->reachedTimeLimit(result))
      logError(kTag, "request %d stopped at its time limit of %ld ms: %s", r->id, easy->timeLimitMs(), r->url.c_str());
    if (isRetryableCurlResult(result) && r->consumeRetry()) {
      r->resetBody();
      addRetry(r);
    } else {
      easy->finishFailed();
      if (r->completionHandler) r->completionHandler(r);
    }
  });
  delete easy;
}

int32_t HttpClient::countOutstanding(int running) const {
  int64_t count = running + static_cast<int64_t>(d->waiting.size()) + static_cast<int64_t>(mRetryList.size());
  for (const auto& entry : d->groups) count += static_cast<int64_t>(entry.second.pending.size());
  return static_cast<int32_t>(std::min<int64_t>(count, INT32_MAX));
}

bool HttpClient::performMulti(int* running) {
  CURLMcode mc = curl_multi_perform(d->multi, running);
  if (mc == CURLM_OK) return true;
  logError(kTag, "curl_multi_perform() failed, code %d.", static_cast<int>(mc));
  return false;
}

bool HttpClient::readFinished(int* running, bool* finished) {
  bool ok = true;
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(d->multi, &left)) {
    if (msg->msg != CURLMSG_DONE) {
      logError(kTag, "error: after curl_multi_info_read(), CURLMsg=%d", static_cast<int>(msg->msg));
      continue;
    }
    EasyRequest* easy = nullptr;
    curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&easy));
    QEL_ASSERT(easy != nullptr);
    if (!easy) continue;
    QEL_ASSERT(easy->request() != nullptr);
    if (!easy->request()) continue;
    // msg is only valid until the handle is removed: read the result first.
    int result = static_cast<int>(msg->data.result);
    *finished = true;
    // The freed connection takes the next waiting transfer, whose request goes
    // out before this one's callbacks run (they may add or cancel requests of
    // this client: this one is already off every list) and before new
    // transfers are set up.
    detach(easy);
    if (startWaiting() > 0 && ok) ok = performMulti(running);
    complete(easy, result);
    if (!ok) return false;
  }
  return true;
}

bool HttpClient::perform(int32_t* outstanding) {
  if (outstanding) *outstanding = 0;
  if (!d->multi) return false;
  moveDueRetries();
  startPending();

  int running = 0;
  if (!performMulti(&running)) return false;
  // Finished transfers are read before waiting on the other connections, and
  // what their callbacks added starts at once. The rounds are few, so that
  // callbacks that keep adding requests which fail at once cannot hold the pass.
  constexpr int kFinishRounds = 4;
  for (int round = 0; round < kFinishRounds; ++round) {
    bool finished = false;
    if (!readFinished(&running, &finished)) return false;
    if (!finished || startPending() == 0) break;
    if (!performMulti(&running)) return false;
  }

  if (running < 1) {
    d->idlePasses = 0;
    bool anyPending = !d->waiting.empty();
    for (const auto& entry : d->groups) anyPending = anyPending || !entry.second.pending.empty();
    if (!anyPending && !mRetryList.empty()) sleepMs(100);
  } else {
    int ready = 0;
    CURLMcode mc = curl_multi_wait(d->multi, nullptr, 0, 500, &ready);
    if (mc != CURLM_OK) {
      logError(kTag, "curl_multi_wait() failed, code %d.", static_cast<int>(mc));
      return false;
    }
    if (ready > 0) {
      d->idlePasses = 0;
    } else {
      int32_t k = d->idlePasses++;
      if (k >= 1) sleepMs(std::min(5 * k, 100));
    }
  }

  if (outstanding) *outstanding = countOutstanding(running);
  return true;
}

}  // namespace qel
