/*
 * Drives the HTTP client through whole transfers on loopback servers and checks both what the
 * request object reports and what the server saw. Requests are queued with addRequest and move
 * forward only while perform runs, either pass by pass or through the drive helper until nothing
 * is outstanding. A probe request counts the callbacks it receives, which makes starts, retries
 * and completions visible. Retry delays follow a test clock that the tests advance, while server
 * delays and transfer limits run in real time.
 */
#include "base/httpclient/HttpClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/Globals.h"
#include "base/httpclient/BufferRequest.h"
#include "base/httpclient/HttpTestUtil.h"
#include "support/LocalHttpServer.h"
#include "support/LogCapture.h"
#include "support/ScopedTransferTimeLimit.h"
#include "support/TestClock.h"

namespace qel {
namespace {

using test::drive;
using test::LocalHttpServer;
using test::ReceivedRequest;
using test::Ref;
using test::ScriptedResponse;

// A buffer request that records its attempts and outcome.
class ProbeRequest : public BufferRequest {
 public:
  using BufferRequest::BufferRequest;
  // The client asks this when it starts a request, so GroupLimits can read the count as the number
  // of starts.
  bool isCancelled() override {
    ++startsAsked;
    return cancelled;
  }
  // A result other than 0 makes libcurl abort the transfer with code 42. It takes effect only for
  // requests that set wantsProgress.
  int onProgress(int64_t, int64_t) override { return progressResult; }
  size_t onData(const void* data, size_t size, size_t count) override {
    // Accepting 0 bytes of a non-empty chunk is a write error for libcurl, code 23.
    if (refuseData) return 0;
    return BufferRequest::onData(data, size, count);
  }
  void onComplete(bool ok, int32_t status) override {
    ++completes;
    lastOk = ok;
    lastStatus = status;
  }
  // The client clears the body when a failed attempt is queued again, so resets + 1 is the number
  // of attempts.
  void resetBody() override {
    ++resets;
    BufferRequest::resetBody();
  }
  std::string text() const { return std::string(body().begin(), body().end()); }

  bool cancelled = false;
  int startsAsked = 0;
  int progressResult = 0;
  bool refuseData = false;
  int completes = 0;
  int resets = 0;
  int handlerCalls = 0;
  bool lastOk = false;
  // -1 is no HTTP status and differs from the 0 passed on failure, so it means onComplete has not
  // run.
  int lastStatus = -1;
};

// The handler is counted apart from onComplete because a request cancelled before its start gets
// only the handler. The cast holds since only probe requests are given this handler.
void countHandler(ProbeRequest* r) {
  r->completionHandler = [](HttpRequest* done) { ++static_cast<ProbeRequest*>(done)->handlerCalls; };
}

TEST(HttpRequest, IdsAndRetries) {
  Ref<HttpRequest> a("http://127.0.0.1/a");
  Ref<HttpRequest> b(std::string("http://127.0.0.1/b"));
  // Ids go up by one for each request created, so nothing may create another request between these
  // two.
  EXPECT_EQ(b->id, a->id + 1);
  EXPECT_EQ(a->group, 0);
  EXPECT_EQ(a->connectTimeoutMs, 5000);
  EXPECT_TRUE(a->verifyPeer);
  EXPECT_TRUE(a->verifyHost);
  EXPECT_EQ(a->fileTime, -1);
  // A new request has three retries; each call uses one up, and the fourth finds none left.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(a->consumeRetry());
  EXPECT_FALSE(a->consumeRetry());
  // A null URL becomes an empty string.
  Ref<HttpRequest> none(static_cast<const char*>(nullptr));
  EXPECT_EQ(none->url, "");
}

TEST(HttpRequest, BufferRequestCapsReservation) {
  Ref<BufferRequest> r("x");
  r->contentLength = 1000;
  char byte = 'a';
  EXPECT_EQ(r->onData(&byte, 1, 1), 1u);
  // The first byte already reserves the full announced 1000, which spares the buffer from growing
  // chunk by chunk.
  EXPECT_EQ(r->body().capacity(), 1000u);
  r->resetBody();
  EXPECT_TRUE(r->body().empty());
  // After a reset the buffer counts as unsized, so the next attempt reserves again from the length
  // announced then.
  EXPECT_FALSE(r->isSized());
  // An absurd announced length does not turn into an absurd reservation.
  r->contentLength = int64_t(1) << 40;
  EXPECT_EQ(r->onData(&byte, 1, 1), 1u);
  EXPECT_LE(r->body().capacity(), size_t(BodyBuffer::kMaxReserve));
}

TEST(HttpClient, MapsCurlErrors) {
  for (int code = 0; code < 100; ++code) {
    bool passes = code == 0 || code == 3 || code == 6 || code == 7 || code == 18 || code == 23 || code == 28 ||
                  code == 42 || code == 52 || code == 55 || code == 56;
    EXPECT_EQ(mapCurlError(code), passes ? code : 1000) << code;
    // The retryable codes are those passed through unchanged except 0, 3 and 42: success, a
    // malformed URL and an abort by callback would not change on a second try.
    bool retried = code == 6 || code == 7 || code == 18 || code == 23 || code == 28 || code == 52 || code == 55 ||
                   code == 56;
    EXPECT_EQ(isRetryableCurlResult(code), retried) << code;
  }
}

// Connections are counted per host as libcurl reuses them: a written default
// port, user info, IPv6 literals, case, query and fragment do not make another host.
TEST(HttpClient, HostKeys) {
  struct Case {
    const char* url;
    const char* key;
  } cases[] = {
      {"http://h/", "http://h:80"},
      {"http://h:80/", "http://h:80"},
      {"HTTP://H/x", "http://h:80"},
      {"http://h", "http://h:80"},
      {"http://h?q=1", "http://h:80"},
      {"http://h#f", "http://h:80"},
      {"https://h/", "https://h:443"},
      {"https://h:443/a/b", "https://h:443"},
      {"http://h:8080/", "http://h:8080"},
      {"http://user:pw@h/", "http://h:80"},
      {"http://user@h:8080/", "http://h:8080"},
      {"http://[::1]/", "http://[::1]:80"},
      {"http://[::1]:8080/x", "http://[::1]:8080"},
      {"https://user:pw@[2001:db8::1]/", "https://[2001:db8::1]:443"},
      {"h/x", "http://h:80"},
  };
  // Scheme and port are part of the key, so http and https on one host are counted apart. Colons
  // inside user info or IPv6 brackets must not be taken for the start of a port.
  for (const auto& c : cases) EXPECT_EQ(HttpClient::hostKey(c.url), c.key) << c.url;
}

TEST(HttpClient, FetchesBodyHeadersAndGzip) {
  LocalHttpServer server([](const ReceivedRequest& r) {
    ScriptedResponse s;
    // The value is padded on purpose: the client has to deliver it without the surrounding spaces.
    s.headers = {{"X-Test", "  spaced value  "}, {"Last-Modified", "Sun, 06 Nov 1994 08:49:37 GMT"}};
    s.body = "hello " + r.path;
    s.gzip = r.path == "/gz";
    return s;
  });
  HttpClient client(2);
  Ref<ProbeRequest> plain(server.url("/plain"));
  plain->wantsHeaders = true;
  plain->requestHeaders = {{"X-Asked", "yes"}};
  countHandler(plain.get());
  // libcurl answers an unmet time condition itself with 304 and no body.
  Ref<ProbeRequest> conditional(server.url("/cond"));
  // 784111777 is the Last-Modified date above in seconds since 1970. The server still answers 200
  // with a body; because the document is not newer, the request ends as 304.
  conditional->ifModifiedSince = 784111777;
  client.addRequest(conditional.get());
  Ref<ProbeRequest> gz(server.url("/gz"));
  gz->acceptGzip = true;
  client.addRequest(plain.get());
  client.addRequest(gz.get());
  ASSERT_EQ(drive(client), 0);

  EXPECT_TRUE(plain->succeeded);
  EXPECT_EQ(plain->httpStatus, 200);
  EXPECT_EQ(plain->errorCode, 0);
  EXPECT_EQ(plain->text(), "hello /plain");
  // "hello " and "/plain" are 6 characters each, 12 in total.
  EXPECT_EQ(plain->contentLength, 12);
  EXPECT_EQ(plain->fileTime, 784111777);
  EXPECT_EQ(plain->completes, 1);
  EXPECT_EQ(plain->handlerCalls, 1);
  EXPECT_TRUE(plain->lastOk);
  bool found = false;
  for (const auto& h : plain->responseHeaders)
    if (h.first == "X-Test") found = h.second == "spaced value";
  EXPECT_TRUE(found);
  // The body arrives already unpacked, although the server sent it compressed.
  EXPECT_EQ(gz->text(), "hello /gz");
  EXPECT_TRUE(gz->responseHeaders.empty());  // headers were not asked for

  EXPECT_EQ(conditional->httpStatus, 304);
  EXPECT_TRUE(conditional->body().empty());

  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 3u);
  // The three requests go through one client, so an option set for one of them, such as a header
  // or a time condition, must not turn up in another.
  for (const auto& r : seen) {
    EXPECT_EQ(r.header("User-Agent"), defaultUserAgent);
    EXPECT_EQ(r.header("X-Asked"), r.path == "/plain" ? "yes" : "");
    EXPECT_EQ(r.header("If-Modified-Since"), r.path == "/cond" ? "Sun, 06 Nov 1994 08:49:37 GMT" : "");
    EXPECT_EQ(r.header("Accept-Encoding"), r.path == "/gz" ? "gzip" : "");
  }
}

TEST(HttpClient, ClientUserAgentWins) {
  LocalHttpServer server([](const ReceivedRequest&) { return ScriptedResponse(); });
  // A client takes the global user agent when it is constructed. This one is made before the
  // change and keeps the old value.
  HttpClient before(1);
  std::string saved = getUserAgent();
  setUserAgent(std::string("com.example.app ") + defaultUserAgent);
  HttpClient after(1);
  // Restored before any transfer runs, which also shows that the second client holds its own copy.
  setUserAgent(std::string(saved));

  Ref<ProbeRequest> a(server.url("/a"));
  // The value set on the request is not what gets sent; the server sees the client's.
  a->userAgent = "own/1.0";
  before.addRequest(a.get());
  ASSERT_EQ(drive(before), 0);
  Ref<ProbeRequest> b(server.url("/b"));
  after.addRequest(b.get());
  ASSERT_EQ(drive(after), 0);
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].header("User-Agent"), "VODe2/1.6.61");
  EXPECT_EQ(seen[1].header("User-Agent"), "com.example.app VODe2/1.6.61");
}

TEST(HttpClient, Redirects) {
  LocalHttpServer server([](const ReceivedRequest& r) {
    ScriptedResponse s;
    if (r.path == "/hop2") {
      s.status = 302;
      s.headers = {{"Location", "/hop1"}, {"X-From", "hop2"}};
    } else if (r.path == "/hop1") {
      s.status = 302;
      s.headers = {{"Location", "/final"}, {"X-From", "hop1"}};
    } else if (r.path == "/tofile") {
      s.status = 302;
      s.headers = {{"Location", "file:///etc/passwd"}};
    } else {
      s.headers = {{"X-From", "final"}};
      s.body = "arrived";
    }
    return s;
  });
  struct Case {
    const char* path;
    bool follow;
    int maxRedirects;
    bool succeeded;
    int status;
    int errorCode;
    const char* body;
  } cases[] = {
      {"/hop2", true, 10, true, 200, 0, "arrived"},
      {"/hop2", false, 10, true, 302, 0, ""},
      {"/hop2", true, 1, false, 302, 1000, ""},
      {"/tofile", true, 10, false, 302, 1000, ""},
  };
  for (const auto& c : cases) {
    HttpClient client(1);
    Ref<ProbeRequest> r(server.url(c.path));
    r->followRedirects = c.follow;
    r->maxRedirects = c.maxRedirects;
    r->wantsHeaders = true;
    client.addRequest(r.get());
    ASSERT_EQ(drive(client), 0);
    EXPECT_EQ(r->succeeded, c.succeeded) << c.path << " " << c.maxRedirects;
    EXPECT_EQ(r->httpStatus, c.status) << c.path << " " << c.maxRedirects;
    EXPECT_EQ(r->errorCode, c.errorCode) << c.path << " " << c.maxRedirects;
    EXPECT_EQ(r->text(), c.body) << c.path;
    // The requests still have their default retries here, so 0 resets shows that a failed redirect
    // is not tried again.
    EXPECT_EQ(r->resets, 0);
    if (c.succeeded && c.status == 200) {
      // Only the final response's headers are kept.
      int fromCount = 0;
      for (const auto& h : r->responseHeaders)
        if (h.first == "X-From") {
          ++fromCount;
          EXPECT_EQ(h.second, "final");
        }
      EXPECT_EQ(fromCount, 1);
    }
  }
}

TEST(HttpClient, RetriesOnlyNetworkFailures) {
  // Lets the retry delays pass without real waiting; drive is given the clock for that purpose.
  test::TestClock clock;
  LocalHttpServer server([](const ReceivedRequest& r) {
    ScriptedResponse s;
    s.body = std::string(4000, 'b');
    if (r.path == "/drop") s.dropWithoutReply = true;
    if (r.path == "/partial") s.sendOnlyBodyBytes = 1000;
    if (r.path == "/404") s.status = 404;
    if (r.path == "/500") s.status = 500;
    if (r.path == "/slow") s.delayMs = 1500;
    if (r.path == "/trickle") {
      s.chunkBytes = 10;
      // 10 bytes every 700 ms is about 14 bytes per second, well under the low-speed limit of 100
      // that this case sets.
      s.chunkDelayMs = 700;
    }
    return s;
  });
  std::string refused = "http://127.0.0.1:" + std::to_string(test::findClosedPort()) + "/";
  struct Case {
    const char* name;
    std::string url;
    int retries;
    int errorCode;
    bool succeeded;
    int status;
    int attempts;  // resets + 1
    int serverHits;  // -1: not checked
  } cases[] = {
      {"drop", server.url("/drop"), 3, 52, false, 0, 4, 4},
      {"partial", server.url("/partial"), 2, 18, false, 200, 3, 3},
      {"refused", refused, 3, 7, false, 0, 4, 0},
      {"timeout", server.url("/slow"), 1, 28, false, 0, 2, 2},
      {"lowspeed", server.url("/trickle"), 0, 28, false, 200, 1, 1},
      {"sink", server.url("/ok"), 1, 23, false, 200, 2, 2},
      {"progress", server.url("/ok"), 3, 42, false, 0, 1, -1},
      {"malformed", "http://[::1", 3, 3, false, 0, 1, 0},
      {"404", server.url("/404"), 3, 0, true, 404, 1, 1},
      {"500", server.url("/500"), 3, 0, true, 500, 1, 1},
  };
  // Network failures use up their retries, so 3 retries give 4 attempts. The aborted and malformed
  // cases stop after one attempt although 3 retries are left. A 404 or 500 is a complete response:
  // it succeeds with its status and is not repeated.
  for (const auto& c : cases) {
    test::LogCapture cap(true);
    // The server is shared by all cases, so only the difference from here counts.
    int hitsBefore = server.requestCount();
    HttpClient client(2);
    Ref<ProbeRequest> r(c.url);
    countHandler(r.get());
    r->retriesLeft = c.retries;
    if (std::string(c.name) == "timeout") r->timeoutMs = 300;
    if (std::string(c.name) == "lowspeed") {
      r->lowSpeedLimit = 100;
      r->lowSpeedTime = 1;
    }
    r->refuseData = std::string(c.name) == "sink";
    if (std::string(c.name) == "progress") {
      // The abort can come before or after the request has reached the server, which is why this
      // case leaves the server hits unchecked.
      r->wantsProgress = true;
      r->progressResult = 1;
    }
    client.addRequest(r.get());
    ASSERT_EQ(drive(client, 30000, &clock), 0) << c.name;
    EXPECT_EQ(r->errorCode, c.errorCode) << c.name;
    EXPECT_EQ(r->succeeded, c.succeeded) << c.name;
    EXPECT_EQ(r->lastOk, c.succeeded) << c.name;
    // On failure onComplete is told status 0, while httpStatus keeps what the last attempt saw,
    // such as 200 for a body that broke off.
    EXPECT_EQ(r->lastStatus, c.succeeded ? c.status : 0) << c.name;
    EXPECT_EQ(r->httpStatus, c.status) << c.name;
    EXPECT_EQ(r->resets + 1, c.attempts) << c.name;
    // Completion is reported once per request, not once per attempt.
    EXPECT_EQ(r->completes, 1) << c.name;
    EXPECT_EQ(r->handlerCalls, 1) << c.name;
    if (c.serverHits >= 0) {
      EXPECT_EQ(server.requestCount() - hitsBefore, c.serverHits) << c.name;
    }
    if (!c.succeeded) {
      EXPECT_TRUE(cap.containsTag("HttpClient", "CURLcode: ")) << c.name;
    }
  }
}

TEST(HttpClient, RetryWaitsForItsDelay) {
  test::TestClock clock;
  std::string refused = "http://127.0.0.1:" + std::to_string(test::findClosedPort()) + "/";
  HttpClient client(1);
  Ref<ProbeRequest> r(refused);
  client.addRequest(r.get());
  int32_t outstanding = 0;
  // Runs passes until the refused connection has been noticed and the retry is queued, which is
  // when resets goes up. The bound of 50 keeps a fault from looping forever.
  for (int i = 0; i < 50 && r->resets == 0; ++i) ASSERT_TRUE(client.perform(&outstanding));
  ASSERT_EQ(r->resets, 1);
  // Nothing pending or running, one retry not yet due: the pass sleeps about 100 ms.
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(client.perform(&outstanding));
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  EXPECT_EQ(outstanding, 1);
  // Measured on the real clock, as the test clock stands still here; 90 leaves a little room below
  // the 100 ms.
  EXPECT_GE(elapsed.count(), 90);
  // One millisecond short of the delay, the pass must not start the retry.
  clock.advance(HttpClient::kRetryDelayMs - 1);
  ASSERT_TRUE(client.perform(&outstanding));
  EXPECT_EQ(r->resets, 1);
  // At exactly kRetryDelayMs the retry is due. It is refused again, which brings the second reset.
  clock.advance(1);
  for (int i = 0; i < 50 && r->resets == 1; ++i) ASSERT_TRUE(client.perform(&outstanding));
  EXPECT_EQ(r->resets, 2);
}

TEST(HttpClient, CancelAnywhere) {
  test::TestClock clock;
  LocalHttpServer server([](const ReceivedRequest&) {
    ScriptedResponse s;
    // Long enough for the running request to be still unanswered when it is cancelled below.
    s.delayMs = 400;
    s.body = "late";
    return s;
  });
  HttpClient client(2);

  // Cancelled before its start: never connects, handler with 42.
  Ref<ProbeRequest> early(server.url("/early"));
  early->cancelled = true;
  countHandler(early.get());
  client.addRequest(early.get());
  // Cancelled while pending, while running, while waiting for a retry.
  Ref<ProbeRequest> pending(server.url("/pending"));
  Ref<ProbeRequest> running(server.url("/running"));
  Ref<ProbeRequest> retrying("http://127.0.0.1:" + std::to_string(test::findClosedPort()) + "/");
  for (ProbeRequest* r : {pending.get(), running.get(), retrying.get()}) countHandler(r);
  client.addRequest(pending.get());
  // Cancelled before the first perform, so this request never gets as far as a connection.
  client.cancelRequest(pending.get());
  client.addRequest(running.get());
  client.addRequest(retrying.get());
  int32_t outstanding = 0;
  // The refused port fails at once, so after a few passes one request is waiting for its retry
  // while another is in flight.
  for (int i = 0; i < 100 && retrying->resets == 0; ++i) ASSERT_TRUE(client.perform(&outstanding));
  ASSERT_EQ(retrying->resets, 1);
  EXPECT_EQ(early->errorCode, 42);
  EXPECT_EQ(early->handlerCalls, 1);
  // A request that reports itself cancelled gets its completion handler but no onComplete.
  EXPECT_EQ(early->completes, 0);
  client.cancelRequest(running.get());
  client.cancelRequest(retrying.get());
  // Null is accepted and ignored.
  client.cancelRequest(nullptr);
  ASSERT_TRUE(client.perform(&outstanding));
  EXPECT_EQ(outstanding, 0);
  for (ProbeRequest* r : {pending.get(), running.get(), retrying.get()}) {
    // Unlike the request's own cancelled flag, cancelRequest is silent: neither callback runs.
    EXPECT_EQ(r->handlerCalls, 0);
    EXPECT_EQ(r->completes, 0);
    EXPECT_EQ(r->getRefCount(), 1);  // the client let go of it
  }
  EXPECT_EQ(server.requestCount(), 1);  // only the running one reached the server
}

TEST(HttpClient, ThrowingCallbackLeavesClientUsable) {
  LocalHttpServer server([](const ReceivedRequest&) { return ScriptedResponse(); });
  HttpClient client(1);
  Ref<ProbeRequest> thrower(server.url("/t"));
  // The exception is thrown inside perform and must not leave it, or the other transfers would be
  // stranded.
  thrower->completionHandler = [](HttpRequest*) { throw std::runtime_error("listener bug"); };
  Ref<ProbeRequest> next(server.url("/n"));
  countHandler(next.get());
  test::LogCapture cap(true);
  client.addRequest(thrower.get());
  client.addRequest(next.get());
  ASSERT_EQ(drive(client), 0);
  EXPECT_TRUE(cap.containsTag("HttpClient", "callback threw"));
  EXPECT_EQ(next->handlerCalls, 1);
  // The client gives up its reference even when the handler throws, which leaves just the one held
  // here.
  EXPECT_EQ(thrower->getRefCount(), 1);
}

TEST(HttpClient, GroupLimits) {
  {
    // Group 0 of a client with 2 connections starts at most 4 transfers; a fifth waits.
    LocalHttpServer local([](const ReceivedRequest&) {
      ScriptedResponse s;
      s.delayMs = 200;
      return s;
    });
    HttpClient client(2);
    // The vector stores pointers, so its growth leaves each Ref where it is.
    std::vector<std::unique_ptr<Ref<ProbeRequest>>> requests;
    for (int i = 0; i < 5; ++i) {
      requests.emplace_back(new Ref<ProbeRequest>(local.url("/" + std::to_string(i))));
      client.addRequest(requests.back()->get());
    }
    int32_t outstanding = 0;
    ASSERT_TRUE(client.perform(&outstanding));
    // Outstanding counts waiting requests as well as started ones.
    EXPECT_EQ(outstanding, 5);
    int started = 0;
    for (auto& r : requests) started += (*r)->startsAsked;
    EXPECT_EQ(started, 4);
    ASSERT_EQ(drive(client), 0);
    EXPECT_EQ((*requests.back())->startsAsked, 1);
    // Of the 4 started transfers only 2 have a connection; the others wait inside libcurl for one
    // to come free.
    EXPECT_LE(local.maxConcurrent(), 2);
  }
  struct Case {
    int maxConnections;
    int group;
    int groupLimit;  // -1: leave the default
    int requests;
    int maxConcurrent;
  } cases[] = {
      {8, 1, 2, 5, 2},
      {8, 1, 0, 5, 5},
      {1, 0, -1, 3, 1},
      {3, 0, -1, 5, 3},
  };
  // In group 1 a limit of 2 holds 5 requests to 2 at a time, and a limit of 0 means no limit, so
  // all 5 overlap. In group 0 with its default limit, the connection count of the client is the
  // bound: 1 and 3.
  for (const auto& c : cases) {
    LocalHttpServer local([](const ReceivedRequest&) {
      ScriptedResponse s;
      // Holding each reply makes the transfers overlap, so the peak can be compared exactly
      // instead of as an upper bound.
      s.delayMs = 150;
      return s;
    });
    HttpClient client(c.maxConnections);
    if (c.groupLimit >= 0) client.setGroupLimit(c.group, c.groupLimit);
    std::vector<std::unique_ptr<Ref<ProbeRequest>>> requests;
    for (int i = 0; i < c.requests; ++i) {
      requests.emplace_back(new Ref<ProbeRequest>(local.url("/" + std::to_string(i))));
      (*requests.back())->group = c.group;
      client.addRequest(requests.back()->get());
    }
    ASSERT_EQ(drive(client), 0);
    for (auto& r : requests) EXPECT_EQ((*r)->httpStatus, 200);
    EXPECT_EQ(local.maxConcurrent(), c.maxConcurrent) << c.maxConnections << "/" << c.groupLimit;
  }
}

// A finished transfer's connection goes to the next waiting transfer before
// the client waits on its other connections: while one server stays silent,
// every tile queued behind the other connection arrives before it answers
// (when each freed connection sat idle for one wait on the silent one, the
// tiles took 20 such waits).
TEST(HttpClient, AFreedConnectionServesTheQueueWhileAnotherStaysSilent) {
  LocalHttpServer server([](const ReceivedRequest& r) {
    ScriptedResponse s;
    s.body = r.path;
    if (r.path == "/silent") s.delayMs = 2000;
    return s;
  });
  HttpClient client(2);
  std::vector<std::string> finished;
  std::vector<std::unique_ptr<Ref<ProbeRequest>>> requests;
  // The silent request goes in first, at -1, and occupies one of the two connections. All 20 tiles
  // then have to share the other.
  for (int i = -1; i < 20; ++i) {
    requests.emplace_back(new Ref<ProbeRequest>(server.url(i < 0 ? "/silent" : "/tile" + std::to_string(i))));
    ProbeRequest* r = requests.back()->get();
    // The handlers record the order of completion, which is what the test is about.
    r->completionHandler = [&finished](HttpRequest* done) { finished.push_back(done->url); };
    client.addRequest(r);
  }
  ASSERT_EQ(drive(client), 0);
  ASSERT_EQ(finished.size(), requests.size());
  // Being last means that every tile finished within the 2 seconds the silent server took.
  EXPECT_EQ(finished.back(), server.url("/silent"));
  for (auto& r : requests) EXPECT_TRUE((*r)->succeeded) << (*r)->url;
}

// Every request that names no limit of its own, as tiles and custom layer
// downloads do, ends at the process-wide transfer
// time limit even when it stays above the low-speed limit; the limit is logged.
// With one connection per host, a transfer waits for the host's connection
// before its time starts, so two transfers of different groups that together
// take longer than the limit both complete.
TEST(HttpClient, TransfersEndAtTheTransferTimeLimit) {
  // Lowers the process-wide limit for this test only; both blocks below depend on it.
  test::ScopedTransferTimeLimit limit(1000);
  {
    LocalHttpServer server([](const ReceivedRequest&) {
      ScriptedResponse s;
      s.body = std::string(6000, 't');
      // At this speed 6000 bytes would take 40 seconds. As 150 is above the low-speed limit of
      // 100, only the time limit can end the transfer.
      s.chunkBytes = 3;  // 150 bytes per second
      s.chunkDelayMs = 20;
      return s;
    });
    test::LogCapture cap(true);
    HttpClient client(2);
    Ref<ProbeRequest> r(server.url("/trickle"));
    r->retriesLeft = 0;
    r->lowSpeedLimit = 100;
    r->lowSpeedTime = 5;
    client.addRequest(r.get());
    // 5 seconds is far less than the 40 the body needs, so an unlimited transfer makes drive fail
    // here.
    ASSERT_EQ(drive(client, 5000), 0) << "the trickling transfer was not stopped";
    EXPECT_EQ(r->errorCode, 28);
    EXPECT_EQ(r->completes, 1);
    EXPECT_TRUE(cap.containsTag("HttpClient", "stopped at its time limit of 1000 ms: " + server.url("/trickle")));
  }
  {
    LocalHttpServer server([](const ReceivedRequest&) {
      ScriptedResponse s;
      s.body = "ok";
      // Two replies in a row take 1200 ms, more than the limit of 1000, while each one alone stays
      // below it.
      s.delayMs = 600;
      return s;
    });
    HttpClient client(2);
    // One transfer per group, in two groups, lets both be started at once, so the second one waits
    // for the host's single connection and not for its group.
    client.setMaxHostConnections(1);
    client.setGroupLimit(0, 1);
    client.setGroupLimit(1, 1);
    Ref<ProbeRequest> first(server.url("/a"));
    Ref<ProbeRequest> second(server.url("/b"));
    second->group = 1;
    for (ProbeRequest* r : {first.get(), second.get()}) {
      r->retriesLeft = 0;
      client.addRequest(r);
    }
    ASSERT_EQ(drive(client, 5000), 0);
    for (ProbeRequest* r : {first.get(), second.get()}) {
      EXPECT_TRUE(r->succeeded) << r->url << " error " << r->errorCode;
      EXPECT_EQ(r->text(), "ok") << r->url;
    }
    // Shows that the two really ran one after the other; had they overlapped, finishing within the
    // limit would prove nothing.
    EXPECT_EQ(server.maxConcurrent(), 1);
  }
}

}  // namespace
}  // namespace qel
