/*
 * Runs a RequestDispatcher against a local HTTP server, a cache file in a temporary directory and
 * a real HttpClient, and checks what requests are told, what the store holds and how often the
 * server was asked. A test scripts the server's answers, queues Probe items and waits until the
 * dispatcher, usually on its own thread, reports an answer or a failure. Separate tests cover the
 * expiry and date rules behind cached answers, and the queue's idle signal, which a later test
 * relies on.
 */
#include "base/httpclient/RequestDispatcher.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/FileUtil.h"
#include "base/httpclient/DiskCacheStore.h"
#include "base/httpclient/HttpDate.h"
#include "support/LocalHttpServer.h"
#include "support/TestClock.h"

namespace qel::http {
namespace {

using test::LocalHttpServer;
using test::ReceivedRequest;
using test::ScriptedResponse;

// Records what the dispatcher tells it; waits for it from the test thread.
class Probe : public Request {
 public:
  explicit Probe(std::string u) : Request(std::move(u)) {}
  bool preempt() override { return cancelled; }
  bool shouldRetry() override {
    ++retryQuestions;
    return retry;
  }
  // Copies status and body under the lock and keeps a share of the cache entry, so the test thread
  // can look at them after waitDone without needing the response.
  void onResponse(std::unique_ptr<Response>& response) override {
    std::lock_guard<std::mutex> lock(mutex);
    ++answers;
    status = response->status;
    body.assign(response->body.begin(), response->body.end());
    entry = response->entry;
    cv.notify_all();
  }
  // A status of -1 stands for a failure without a response. An HTTP error arrives here with its
  // response, and its body is kept as well.
  void onFailure(int32_t why, std::unique_ptr<Response>& response) override {
    std::lock_guard<std::mutex> lock(mutex);
    ++failures;
    reason = why;
    status = response ? response->status : -1;
    if (response) body.assign(response->body.begin(), response->body.end());
    cv.notify_all();
  }
  // The predicate tests the counters under the mutex, so a result that came before the call is
  // seen at once. False means the time ran out, which is also how a wait for a preempted item
  // would end, since it gets no callback.
  bool waitDone(int ms = 10000) {
    std::unique_lock<std::mutex> lock(mutex);
    return cv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return answers + failures > 0; });
  }

  std::atomic<bool> cancelled{false};
  // Not atomic, so it has to be set before the item is queued.
  bool retry = false;
  std::atomic<int> retryQuestions{0};
  std::mutex mutex;
  std::condition_variable cv;
  int answers = 0;
  int failures = 0;
  int reason = 0;
  int status = 0;
  std::string body;
  std::shared_ptr<CacheStore::Entry> entry;
};

// Owns the whole chain from server to dispatcher. The dispatcher thread starts only when a test
// asks for it, which lets a test fill the queue, or cancel items, before anything is taken.
class DispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qel_http_disp_XXXXXX";
    // mkdtemp writes the chosen name over the X characters, so it needs a writable array and not a
    // literal.
    dir = mkdtemp(tmpl);
    store = std::make_unique<DiskCacheStore>(dir + "/cache.db", 0);
    server = std::make_unique<LocalHttpServer>([this](const ReceivedRequest& r) {
      std::lock_guard<std::mutex> lock(handlerMutex);
      return script(r);
    });
    client = std::make_unique<HttpClient>(2);
    dispatcher = std::make_unique<RequestDispatcher>(&queue, store.get(), client.get());
  }
  // The thread has to end first, since the dispatcher was given the store and the client as raw
  // pointers; they go only after it.
  void TearDown() override {
    stopDispatcher();
    dispatcher.reset();
    client.reset();
    server.reset();
    store.reset();
    ::FileUtil::removeDirectoryTree(dir.c_str(), false);
  }
  void startDispatcher() {
    thread = std::thread([this] { dispatcher->run(); });
  }
  void stopDispatcher() {
    // Tests that never started the thread pass through here too, and joining it then would throw.
    if (!thread.joinable()) return;
    dispatcher->stop();
    thread.join();
  }
  void setScript(std::function<ScriptedResponse(const ReceivedRequest&)> s) {
    std::lock_guard<std::mutex> lock(handlerMutex);
    script = std::move(s);
  }
  // The item is set up before it is queued: a running dispatcher may take it
  // at once.
  std::shared_ptr<Probe> push(const std::string& path, bool acceptGzip = false) {
    auto p = std::make_shared<Probe>(server->url(path));
    p->acceptGzip = acceptGzip;
    queue.push(p);
    return p;
  }

  std::string dir;
  std::unique_ptr<DiskCacheStore> store;
  std::mutex handlerMutex;
  std::function<ScriptedResponse(const ReceivedRequest&)> script = [](const ReceivedRequest&) {
    return ScriptedResponse();
  };
  std::unique_ptr<LocalHttpServer> server;
  std::unique_ptr<HttpClient> client;
  RequestQueue queue;
  std::unique_ptr<RequestDispatcher> dispatcher;
  std::thread thread;
};

// An expiry is the local time plus a lifetime. With Date at now - 50 and Expires 3600 seconds
// after Date, the entry lasts until now + 3600 and not now + 3550. Last-Modified ten days before
// Date gives a tenth of that span, 86400 seconds. Of max-age and no-cache, the later one decides.
TEST(CacheEntry, ExpiryRules) {
  int64_t now = nowSeconds();
  std::string date = formatHttpDate(now - 50);
  struct Case {
    const char* name;
    HeaderMap headers;
    bool stored;
    int64_t expiry;  // relative to now; INT64_MIN: exactly 0
  } cases[] = {
      {"no-cache then max-age", {{"Cache-Control", "no-cache, max-age=30"}}, true, 30},
      {"max-age then no-cache", {{"cache-control", "max-age=30,no-cache"}}, true, 0},
      {"max-age without digits", {{"Cache-Control", "max-age=x"}}, true, 0},
      {"no-store", {{"Cache-Control", "public, no-store"}}, false, 0},
      {"Max-Age is case-sensitive", {{"Cache-Control", "Max-Age=30"}}, true, 0},
      {"expires one hour after date", {{"Date", date}, {"Expires", formatHttpDate(now - 50 + 3600)}}, true, 3600},
      {"expires before date", {{"Date", date}, {"Expires", formatHttpDate(now - 100)}}, true, INT64_MIN},
      {"last-modified ten days before date",
       {{"Date", date}, {"Last-Modified", formatHttpDate(now - 50 - 10 * 86400)}},
       true,
       86400},
      {"last-modified without date", {{"Last-Modified", formatHttpDate(now - 10 * 86400)}}, true, INT64_MIN},
      {"nothing", {}, true, INT64_MIN},
  };
  std::vector<uint8_t> body = {1, 2, 3};
  for (const auto& c : cases) {
    auto e = makeCacheEntry(c.headers, body);
    ASSERT_EQ(e != nullptr, c.stored) << c.name;
    if (!e) continue;
    // makeCacheEntry reads the clock itself, so the result must lie between bounds from the times
    // taken before and after it; an exact match would fail when a second ticks over.
    int64_t after = nowSeconds();
    if (c.expiry == INT64_MIN) {
      EXPECT_EQ(e->expireDate, 0) << c.name;
    } else {
      EXPECT_GE(e->expireDate, now + c.expiry) << c.name;
      EXPECT_LE(e->expireDate, after + c.expiry) << c.name;
    }
    EXPECT_EQ(e->data, body);
    EXPECT_EQ(e->headers.size(), c.headers.size());
  }
  // A lifetime past the int64 range holds at its end instead of wrapping.
  auto forever = makeCacheEntry({{"Cache-Control", "max-age=9223372036854775807"}}, body);
  ASSERT_TRUE(forever);
  EXPECT_EQ(forever->expireDate, INT64_MAX);

  auto e = makeCacheEntry({{"ETag", "\"abc\""}, {"Date", date}, {"Last-Modified", formatHttpDate(now - 1000)}}, body);
  EXPECT_EQ(e->etag, "\"abc\"");
  EXPECT_EQ(e->serverDate, now - 50);
  EXPECT_EQ(e->lastModified, now - 1000);
}

// The four-digit and the older dashed two-digit year form parse to the same second, with 94 read
// as 1994. Text that does not parse gives 0, the same value as the epoch itself.
TEST(CacheEntry, HttpDates) {
  EXPECT_EQ(formatHttpDate(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(formatHttpDate(0), "Thu, 01 Jan 1970 00:00:00 GMT");
  EXPECT_EQ(parseHttpDate("Sun, 06 Nov 1994 08:49:37 GMT"), 784111777);
  EXPECT_EQ(parseHttpDate("Sunday, 06-Nov-94 08:49:37 GMT"), 784111777);
  EXPECT_EQ(parseHttpDate("not a date"), 0);
  EXPECT_EQ(parseHttpDate(""), 0);
  EXPECT_EQ(formatHttpDate(INT64_MAX), "");
  // Only four-digit years are written; the largest time the calendar takes has
  // a year that overflows an int once 1900 is added.
  EXPECT_EQ(formatHttpDate(253402300799), "Fri, 31 Dec 9999 23:59:59 GMT");
  EXPECT_EQ(formatHttpDate(253402300800), "");
  EXPECT_EQ(formatHttpDate(67768036191676799), "");
  EXPECT_EQ(formatHttpDate(-62135596800 - 86400 * 800), "");
}

TEST(RequestQueueTest, IdleOnceAConsumerWaitsWithNothingQueued) {
  RequestQueue queue;
  EXPECT_FALSE(queue.waitUntilIdle(20)) << "no consumer is waiting yet";
  std::atomic<int> taken{0};
  std::thread consumer([&] {
    std::shared_ptr<Request> item;
    while (queue.take(item)) {
      // The delay stands between taking an item and counting it. The consumer waits in take again
      // only after the count, so idle must not be reported while an item is still in work.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));  // a slow consumer
      ++taken;
    }
  });
  for (int i = 0; i < 10; ++i) queue.push(std::make_shared<Probe>("http://127.0.0.1:1/q"));
  ASSERT_TRUE(queue.waitUntilIdle(10000));
  EXPECT_EQ(taken, 10);
  EXPECT_EQ(queue.size(), 0u);
  queue.push(std::make_shared<Probe>("http://127.0.0.1:1/q"));
  ASSERT_TRUE(queue.waitUntilIdle(10000));
  EXPECT_EQ(taken, 11);
  // Closing makes take return false, which ends the consumer loop; without it join would block
  // forever.
  queue.close();
  consumer.join();
  EXPECT_FALSE(queue.waitUntilIdle(20)) << "a closed queue is never idle";
}

// The first request accepts gzip and the second does not, yet both get plain text: the body is
// unpacked before it is stored. The server count of 1 shows that the second answer came from the
// cache.
TEST_F(DispatcherTest, FreshEntryAnswersFromCache) {
  setScript([](const ReceivedRequest&) {
    ScriptedResponse s;
    s.headers = {{"Cache-Control", "max-age=60"}, {"ETag", "\"v1\""}};
    s.body = "version one";
    s.gzip = true;
    return s;
  });
  startDispatcher();
  auto first = push("/m", true);
  ASSERT_TRUE(first->waitDone());
  EXPECT_EQ(first->status, 200);
  EXPECT_EQ(first->body, "version one");
  ASSERT_NE(first->entry, nullptr);
  EXPECT_EQ(first->entry->etag, "\"v1\"");
  auto second = push("/m");
  ASSERT_TRUE(second->waitDone());
  EXPECT_EQ(second->status, 200);
  EXPECT_EQ(second->body, "version one");
  EXPECT_EQ(server->requestCount(), 1);
  auto stored = store->get(server->url("/m"));
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(std::string(stored->data.begin(), stored->data.end()), "version one");
}

TEST_F(DispatcherTest, SameUrlInFlightMakesOneTransfer) {
  // The item that waited behind the transfer is answered from the cache, or
  // fetched again when nothing was stored.
  struct Case {
    const char* cacheControl;
    int serverHits;
  } cases[] = {{"max-age=60", 1}, {"no-store", 2}};
  startDispatcher();
  int n = 0;
  for (const auto& c : cases) {
    std::string cc = c.cacheControl;
    setScript([cc](const ReceivedRequest&) {
      ScriptedResponse s;
      // Meant to keep the first transfer running while the second item is taken.
      s.delayMs = 300;
      s.headers = {{"Cache-Control", cc}};
      s.body = "shared";
      return s;
    });
    // A new path for each case keeps an entry stored by the previous one from answering.
    std::string path = "/same" + std::to_string(n++);
    int before = server->requestCount();
    auto a = std::make_shared<Probe>(server->url(path));
    auto b = std::make_shared<Probe>(server->url(path));
    queue.push(a);
    queue.push(b);
    for (auto& p : {a, b}) {
      ASSERT_TRUE(p->waitDone()) << cc;
      EXPECT_EQ(p->status, 200) << cc;
      EXPECT_EQ(p->body, "shared") << cc;
    }
    EXPECT_EQ(server->requestCount() - before, c.serverHits) << cc;
  }
  // An item that bypasses the cache is fetched even while its URL is in flight.
  const int before = server->requestCount();
  auto cached = push("/same0-other");
  auto other = std::make_shared<Probe>(server->url("/same0-other"));
  other->useCache = false;
  queue.push(other);
  ASSERT_TRUE(cached->waitDone());
  ASSERT_TRUE(other->waitDone());
  EXPECT_EQ(server->requestCount() - before, 2);
}

// Entries are put into the store by hand with chosen ages. A fresh entry is still checked with the
// server when the request's maxAge is below the entry's age: 500 seconds against a limit of 100
// revalidates, against 1000 does not.
TEST_F(DispatcherTest, StaleEntryIsRevalidated) {
  int64_t now = nowSeconds();
  struct Case {
    const char* name;
    int answerStatus;
    int64_t maxAge;
    int64_t serverAge;  // age of the stored entry's serverDate
    int64_t expiresIn;  // stored entry's expireDate relative to now
    bool revalidates;
  } cases[] = {
      {"expired, 304", 304, -1, 10, -5, true},
      {"expired, 200", 200, -1, 10, -5, true},
      {"fresh but older than max age", 304, 100, 500, 3600, true},
      {"fresh and young enough", 304, 1000, 500, 3600, false},
  };
  startDispatcher();
  int n = 0;
  for (const auto& c : cases) {
    std::string path = "/r" + std::to_string(n++);
    CacheStore::Entry old;
    std::string oldBody = "old body";
    old.data.assign(oldBody.begin(), oldBody.end());
    old.etag = "\"old\"";
    old.serverDate = now - c.serverAge;
    old.lastModified = 784111777;
    old.expireDate = now + c.expiresIn;
    old.headers = {{"ETag", "\"old\""}, {"X-Kept", "from cache"}, {"Cache-Control", "max-age=5"}};
    store->put(server->url(path), old);
    int status = c.answerStatus;
    setScript([status](const ReceivedRequest&) {
      ScriptedResponse s;
      s.status = status;
      s.headers = {{"Cache-Control", "max-age=60"}, {"ETag", status == 304 ? "\"old\"" : "\"new\""}};
      if (status == 200) s.body = "new body";
      return s;
    });
    int before = server->requestCount();
    auto p = std::make_shared<Probe>(server->url(path));
    p->maxAge = c.maxAge;
    queue.push(p);
    ASSERT_TRUE(p->waitDone()) << c.name;
    ASSERT_EQ(p->answers, 1) << c.name;
    if (!c.revalidates) {
      EXPECT_EQ(server->requestCount(), before) << c.name;
      EXPECT_EQ(p->status, 200) << c.name;
      EXPECT_EQ(p->body, "old body") << c.name;
      continue;
    }
    ASSERT_EQ(server->requestCount(), before + 1) << c.name;
    ReceivedRequest seen = server->requests().back();
    EXPECT_EQ(seen.header("If-None-Match"), "\"old\"") << c.name;
    EXPECT_EQ(seen.header("If-Modified-Since"), "Sun, 06 Nov 1994 08:49:37 GMT") << c.name;
    EXPECT_EQ(p->status, c.answerStatus) << c.name;
    // On a 304 the request itself sees the bare status and an empty body; an entry comes along
    // with it, and the old data stays in the store.
    EXPECT_EQ(p->body, c.answerStatus == 304 ? "" : "new body") << c.name;
    ASSERT_NE(p->entry, nullptr) << c.name;
    auto stored = store->get(server->url(path));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(std::string(stored->data.begin(), stored->data.end()), c.answerStatus == 304 ? "old body" : "new body")
        << c.name;
    // The lifetime comes from the new answer's max-age=60 even when that answer has no body, so an
    // entry that expired 5 seconds ago becomes fresh again.
    EXPECT_GE(stored->expireDate, now + 60) << c.name;
    EXPECT_LE(stored->expireDate, nowSeconds() + 60) << c.name;
    // A 304 keeps the cached headers it does not replace; its own win.
    if (c.answerStatus == 304) {
      EXPECT_EQ(stored->headers["x-kept"], "from cache") << c.name;
      EXPECT_EQ(stored->headers["cache-control"], "max-age=60") << c.name;
    }
  }
}

// The error statuses go to onFailure with their body, 404 with reason 2, 500 and 302 with reason
// 3; the redirect is not followed. A max-age does not get them stored, and no-store keeps a good
// answer out of the store without making it a failure.
TEST_F(DispatcherTest, ErrorStatusesAndNoStore) {
  startDispatcher();
  struct Case {
    const char* path;
    int status;
    const char* cacheControl;
    int failures;
    int reason;
    bool stored;
  } cases[] = {
      {"/404", 404, "max-age=60", 1, 2, false},
      {"/500", 500, "max-age=60", 1, 3, false},
      {"/302", 302, "max-age=60", 1, 3, false},
      {"/nostore", 200, "no-store", 0, 0, false},
      {"/stored", 200, "max-age=60", 0, 0, true},
  };
  for (const auto& c : cases) {
    int status = c.status;
    std::string cc = c.cacheControl;
    setScript([status, cc](const ReceivedRequest&) {
      ScriptedResponse s;
      s.status = status;
      s.headers = {{"Cache-Control", cc}};
      s.body = "payload";
      return s;
    });
    int before = server->requestCount();
    auto p = push(c.path);
    ASSERT_TRUE(p->waitDone()) << c.path;
    EXPECT_EQ(p->failures, c.failures) << c.path;
    EXPECT_EQ(p->reason, c.reason) << c.path;
    EXPECT_EQ(p->status, c.status) << c.path;
    EXPECT_EQ(p->body, "payload") << c.path;
    EXPECT_EQ(store->get(server->url(c.path)) != nullptr, c.stored) << c.path;
    EXPECT_EQ(server->requestCount(), before + 1) << c.path;  // never retried
  }
}

TEST_F(DispatcherTest, TransferFailuresAreReportedOnceRetriesEnd) {
  test::TestClock clock;
  startDispatcher();
  std::string refused = "http://127.0.0.1:" + std::to_string(test::findClosedPort()) + "/x";
  for (bool retry : {false, true}) {
    auto p = std::make_shared<Probe>(refused);
    p->retry = retry;
    queue.push(p);
    // Retry delays run on the engine clock: move it on while waiting.
    bool done = false;
    for (int i = 0; i < 400 && !done; ++i) {
      // Each pass waits up to 25 ms of real time and moves the clock on by 1000 ms, so 400 passes
      // cap the wait at about 10 seconds.
      done = p->waitDone(25);
      clock.advance(1000);
    }
    ASSERT_TRUE(done) << retry;
    EXPECT_EQ(p->failures, 1) << retry;
    EXPECT_EQ(p->reason, Request::kTransferFailed) << retry;
    EXPECT_EQ(p->status, -1) << retry;  // no response
    // A request that agrees to each retry is asked three times before the failure is reported, so
    // agreeing does not keep it going without end.
    EXPECT_EQ(p->retryQuestions.load(), retry ? 3 : 1) << retry;
  }
}

// Everything is queued and cancelled before the dispatcher starts, so no item can be taken before
// its flag is set. The server then sees one request, that of the first item.
TEST_F(DispatcherTest, PreemptedItemsAreNeverFetched) {
  auto cancelled = push("/c");
  cancelled->cancelled = true;
  // Cancelled after being queued behind an in-flight transfer of the same URL.
  setScript([](const ReceivedRequest&) {
    ScriptedResponse s;
    s.delayMs = 200;
    return s;
  });
  auto first = push("/d");
  auto behind = push("/d");
  behind->cancelled = true;
  startDispatcher();
  ASSERT_TRUE(first->waitDone());
  // The dispatcher waits for items only when no transfer runs.
  ASSERT_TRUE(queue.waitUntilIdle(10000));
  EXPECT_EQ(cancelled->answers + cancelled->failures, 0);
  EXPECT_EQ(behind->answers + behind->failures, 0);
  EXPECT_EQ(server->requestCount(), 1);
}

// Runs the dispatcher on the test thread, which works only because a closed queue ends run at
// once. Closing outranks the item left: tryTake hands nothing out and reports the closed state,
// and take returns false without blocking.
TEST_F(DispatcherTest, CloseEndsRunWithItemsLeft) {
  auto p = push("/never");
  queue.close();
  dispatcher->run();  // returns at once
  EXPECT_EQ(p->answers + p->failures, 0);
  EXPECT_EQ(server->requestCount(), 0);
  std::shared_ptr<Request> out;
  bool closed = false;
  EXPECT_FALSE(queue.tryTake(out, closed));
  EXPECT_TRUE(closed);
  EXPECT_FALSE(queue.take(out));
}

}  // namespace
}  // namespace qel::http
