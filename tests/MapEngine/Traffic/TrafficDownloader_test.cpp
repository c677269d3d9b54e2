#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "MapEngine/Traffic/TrafficData.h"
#include "MapEngine/Traffic/TrafficDownloader.h"
#include "MapEngine/Traffic/TrafficFeedRecords.h"
#include "TrafficFeedBytes.h"
#include "TrafficFeedConfig.h"
#include "support/LocalHttpServer.h"
#include "support/LogCapture.h"
#include "support/TestClock.h"

namespace qel {
namespace {

using test::LocalHttpServer;
using test::ReceivedRequest;
using test::ScriptedResponse;
using namespace std::chrono_literals;

template <typename Predicate>
bool eventually(Predicate p, std::chrono::milliseconds limit = 10s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (p()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return p();
}

struct Delivery {
  bool ok;
  std::shared_ptr<TrafficData> data;
};

class TrafficListener : public ITrafficDownloaderCallback {
 public:
  void onTrafficDataDownloaded(bool ok, std::shared_ptr<TrafficData> data) override {
    std::lock_guard<std::mutex> lock(mutex);
    deliveries.push_back({ok, std::move(data)});
  }
  size_t count() {
    std::lock_guard<std::mutex> lock(mutex);
    return deliveries.size();
  }
  Delivery at(size_t i) {
    std::lock_guard<std::mutex> lock(mutex);
    return deliveries.at(i);
  }
  std::mutex mutex;
  std::vector<Delivery> deliveries;
};

// Each delivery of a CCTV or accident feed as (ok, number of entries).
struct FeedResults {
  template <class Map>
  void record(bool ok, const std::shared_ptr<const Map>& data) {
    std::lock_guard<std::mutex> lock(mutex);
    results.emplace_back(ok, data ? data->size() : 0);
  }
  std::mutex mutex;
  std::vector<std::pair<bool, size_t>> results;
};

class CctvListener : public ICctvDownloaderCallback, public FeedResults {
 public:
  void onDataDownloaded(bool ok, std::shared_ptr<const CctvDataMap> data) override { record(ok, data); }
};

class AccidentListener : public IAccidentDownloaderCallback, public FeedResults {
 public:
  void onAccidentDataDownloaded(bool ok, std::shared_ptr<const AccidentDataMap> data) override { record(ok, data); }
};

class TrafficDownloaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server = std::make_unique<LocalHttpServer>([this](const ReceivedRequest& r) {
      std::lock_guard<std::mutex> lock(scriptMutex);
      return script(r);
    });
  }
  void TearDown() override {
    downloader.reset();
    server.reset();
  }
  void setScript(std::function<ScriptedResponse(const ReceivedRequest&)> s) {
    std::lock_guard<std::mutex> lock(scriptMutex);
    script = std::move(s);
  }
  void start(std::map<std::string, std::string> properties, const std::string& prefixPath = "/api") {
    properties.emplace(TrafficDownloader::kAllowPlainHttpProperty, "true");
    downloader = std::make_unique<TrafficDownloader>();
    downloader->start(test::makeFeedConfiguration(properties, server->url(prefixPath)));
  }
  int requestsTo(const std::string& path) {
    int n = 0;
    for (const auto& r : server->requests()) n += r.path == path;
    return n;
  }
  // Moves the engine clock and lets the downloader's thread look at its queue.
  void advance(double ms) {
    clock.advance(ms);
    downloader->wake();
  }
  // Moves the clock on in steps of the HTTP client's retry pause (3000 ms)
  // until the listener hears of the transfer.
  bool advanceThroughRetries(TrafficListener& listener, std::chrono::milliseconds settle,
                             std::chrono::milliseconds limit) {
    return eventually(
        [&] {
          if (listener.count() > 0) return true;
          advance(3000);
          std::this_thread::sleep_for(settle);
          return false;
        },
        limit);
  }
  // No request to path comes within quietMs of now; one comes restMs later.
  void expectNextPollAfter(const std::string& path, double quietMs, double restMs) {
    const int before = requestsTo(path);
    advance(quietMs);
    // An idle thread has no transfer running: a poll due by now has reached the server.
    ASSERT_TRUE(downloader->waitUntilIdle(10000));
    EXPECT_EQ(requestsTo(path), before);
    advance(restMs);
    EXPECT_TRUE(eventually([&] { return requestsTo(path) > before; }));
  }

  test::TestClock clock;
  std::mutex scriptMutex;
  std::function<ScriptedResponse(const ReceivedRequest&)> script = [](const ReceivedRequest&) {
    ScriptedResponse s;
    s.status = 404;
    return s;
  };
  std::unique_ptr<LocalHttpServer> server;
  std::unique_ptr<TrafficDownloader> downloader;
};

TEST_F(TrafficDownloaderTest, PollScheduleOnTheEngineClock) {
  const std::string first = test::congestionStream({{11, '1'}, {12, '4'}});
  const std::string second = test::congestionStream({{11, '2'}});
  int step = 0;
  std::string lastIfModifiedSince;
  setScript([&](const ReceivedRequest& r) {
    lastIfModifiedSince = r.header("If-Modified-Since");
    ScriptedResponse s;
    switch (step) {
      case 0:
        s.body = first;
        s.gzip = true;
        s.headers = {{"Last-Modified", "Wed, 21 Oct 2015 07:28:00 GMT"}};
        break;
      case 1:
        s.status = 304;
        break;
      case 2:
        s.status = 500;
        break;
      default:
        s.body = second;
        break;
    }
    return s;
  });
  auto listener = std::make_shared<TrafficListener>();
  std::vector<std::tuple<int, int, std::string, unsigned long>> reports;
  std::mutex reportMutex;
  std::pair<std::mutex*, decltype(reports)*> reportTarget(&reportMutex, &reports);
  start({{"congestionData", "traffic/congestion"}});
  downloader->setNetworkCallback(
      [](signed char status, short kind, const char* url, unsigned long bytes, int, bool, void* user) {
        auto* list = static_cast<std::pair<std::mutex*, decltype(reports)*>*>(user);
        std::lock_guard<std::mutex> lock(*list->first);
        list->second->emplace_back(status, kind, url, bytes);
        return true;
      },
      &reportTarget);
  downloader->addTrafficListener(listener);
  downloader->addTrafficListener(listener);  // kept once

  // 200: the decoded data, stamped by the engine clock.
  ASSERT_TRUE(eventually([&] { return listener->count() == 1; }));
  EXPECT_EQ(requestsTo("/api/traffic/congestion"), 1);
  Delivery d = listener->at(0);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.data->congestion.size(), 2u);
  EXPECT_EQ(d.data->receiveTime, 1000);
  EXPECT_EQ(downloader->getTrafficData(), d.data);
  EXPECT_TRUE(lastIfModifiedSince.empty());

  // 304 after 300000 ms, asked with the server's time: the same object again.
  step = 1;
  advance(299000);
  ASSERT_TRUE(downloader->waitUntilIdle(10000));
  EXPECT_EQ(listener->count(), 1u);
  advance(1000);
  ASSERT_TRUE(eventually([&] { return listener->count() == 2; }));
  EXPECT_EQ(lastIfModifiedSince, "Wed, 21 Oct 2015 07:28:00 GMT");
  EXPECT_TRUE(listener->at(1).ok);
  EXPECT_EQ(listener->at(1).data, d.data);

  // 500: nothing, the last data kept, the next poll 300000 ms later.
  step = 2;
  advance(300000);
  ASSERT_TRUE(eventually([&] { return listener->count() == 3; }));
  EXPECT_FALSE(listener->at(2).ok);
  EXPECT_FALSE(listener->at(2).data);
  EXPECT_EQ(downloader->getTrafficData(), d.data);

  // 200 again: new data replaces the old.
  step = 3;
  advance(300000);
  ASSERT_TRUE(eventually([&] { return listener->count() == 4; }));
  ASSERT_TRUE(listener->at(3).ok);
  EXPECT_NE(listener->at(3).data, d.data);
  EXPECT_EQ(listener->at(3).data->find(11), uint8_t(2));
  EXPECT_EQ(downloader->getTrafficData(), listener->at(3).data);

  std::lock_guard<std::mutex> lock(reportMutex);
  ASSERT_GE(reports.size(), 1u);
  EXPECT_EQ(std::get<0>(reports[0]), 0);
  EXPECT_EQ(std::get<1>(reports[0]), 7);
  EXPECT_EQ(std::get<2>(reports[0]), server->url("/api/traffic/congestion"));
  EXPECT_EQ(std::get<3>(reports[0]), first.size());  // decoded body bytes, not the gzip size
}

TEST_F(TrafficDownloaderTest, FailedTransferRetriesAfterFiveSeconds) {
  setScript([](const ReceivedRequest&) {
    ScriptedResponse s;
    s.dropWithoutReply = true;
    return s;
  });
  auto listener = std::make_shared<TrafficListener>();
  start({{"congestionData", "/c"}});
  downloader->addTrafficListener(listener);
  // The HTTP client's own three retries come 3000 ms apart.
  ASSERT_TRUE(advanceThroughRetries(*listener, 50ms, 20s));
  EXPECT_FALSE(listener->at(0).ok);
  expectNextPollAfter("/api/c", 4990, 10);
}

// Bytes after the last record, in a later chunk: the request refuses the body
// (error 23), and after the client's retries the next poll waits 300000 ms.
TEST_F(TrafficDownloaderTest, RefusedBodyWaitsForTheNextRefresh) {
  const std::string body = test::congestionStream({{1, '1'}}) + "trailing";
  // A copy: the server may still answer a poll after this body's scope ends.
  setScript([body](const ReceivedRequest&) {
    ScriptedResponse s;
    s.body = body;
    s.chunkBytes = 24;  // the whole stream, then the extra bytes
    s.chunkDelayMs = 50;
    return s;
  });
  auto listener = std::make_shared<TrafficListener>();
  start({{"congestionData", "/c"}});
  downloader->addTrafficListener(listener);
  ASSERT_TRUE(advanceThroughRetries(*listener, 100ms, 30s));
  EXPECT_FALSE(listener->at(0).ok);
  EXPECT_FALSE(downloader->getTrafficData());
  expectNextPollAfter("/api/c", 10000, 290000);
}

// A stream sent without a length stops at the body limit: the download fails
// once, without retries, and the data before it stays the latest.
TEST_F(TrafficDownloaderTest, StreamPastTheBodyLimitFailsAndKeepsTheLastData) {
  const std::string small = test::congestionStream({{1, '1'}});
  std::vector<std::pair<uint32_t, char>> records;
  for (uint32_t i = 0; i < 2000; ++i) records.emplace_back(i, '2');
  const std::string large = test::congestionStream(records);
  std::atomic<int> step{0};
  setScript([&, small, large](const ReceivedRequest&) {
    ScriptedResponse s;
    s.body = step.load() == 0 ? small : large;
    s.contentLength = false;
    return s;
  });
  auto listener = std::make_shared<TrafficListener>();
  start({{"congestionData", "/c"}});
  downloader->setMaxBodyBytes(4096);
  downloader->addTrafficListener(listener);
  ASSERT_TRUE(eventually([&] { return listener->count() == 1; }));
  ASSERT_TRUE(listener->at(0).ok);
  const std::shared_ptr<TrafficData> first = listener->at(0).data;

  test::LogCapture cap(true);
  step = 1;
  advance(300000);
  ASSERT_TRUE(eventually([&] { return listener->count() == 2; }));
  EXPECT_FALSE(listener->at(1).ok);
  EXPECT_FALSE(listener->at(1).data);
  EXPECT_EQ(downloader->getTrafficData(), first);
  EXPECT_EQ(requestsTo("/api/c"), 2);
  EXPECT_TRUE(cap.containsTag("TrafficDataRequest", "congestion stream dropped: body larger than 4096 bytes"));
  size_t dropped = 0;
  for (const auto& line : cap.lines()) dropped += line.text.find("body larger than") != std::string::npos;
  EXPECT_EQ(dropped, 1u);
}

TEST_F(TrafficDownloaderTest, RemovingTheLastListenerStopsTheFeed) {
  setScript([](const ReceivedRequest&) {
    ScriptedResponse s;
    s.body = test::congestionStream({{1, '1'}});
    s.delayMs = 400;  // a slow answer, still in flight when the listener goes
    return s;
  });
  auto a = std::make_shared<TrafficListener>();
  auto b = std::make_shared<TrafficListener>();
  start({{"congestionData", "/c"}});
  downloader->addTrafficListener(a);
  downloader->addTrafficListener(b);
  ASSERT_TRUE(eventually([&] { return requestsTo("/api/c") == 1; }));
  downloader->removeTrafficListener(b);
  downloader->removeTrafficListener(b);  // not in the list: nothing
  ASSERT_TRUE(eventually([&] { return a->count() == 1; }));
  EXPECT_EQ(b->count(), 0u);
  EXPECT_TRUE(a->at(0).ok);

  advance(300000);
  ASSERT_TRUE(eventually([&] { return requestsTo("/api/c") == 2; }));
  downloader->removeTrafficListener(a);
  ASSERT_TRUE(downloader->waitUntilIdle(10000));  // an uncancelled transfer would still run
  EXPECT_EQ(a->count(), 1u);  // the cancelled request's answer reaches nobody
  advance(600000);
  ASSERT_TRUE(downloader->waitUntilIdle(10000));
  EXPECT_EQ(requestsTo("/api/c"), 2);
}

TEST_F(TrafficDownloaderTest, CctvAndAccidentFeeds) {
  const std::string accidents = test::accidentList({{"K1", "s", 'A', "c", 0, 0, 0}, {"K2", "s", 'B', "c", 0, 0, 0}});
  setScript([&](const ReceivedRequest& r) {
    ScriptedResponse s;
    if (r.path == "/cctv") s.body = R"({"cctvs":[{"id":1},{"id":2},{"id":3}]})";
    if (r.path == "/acc") s.body = accidents;
    if (r.path == "/broken") s.body = accidents.substr(0, accidents.size() - 3);
    return s;
  });
  // "accidentData2" wins over "accidentData"; absolute addresses are used as they are.
  start({{"cctvJson", server->url("/cctv")}, {"accidentData2", server->url("/acc")},
         {"accidentData", server->url("/other")}});
  auto cctv = std::make_shared<CctvListener>();
  auto accident = std::make_shared<AccidentListener>();
  downloader->addCctvListener(cctv);
  downloader->addAccidentListener(accident);
  ASSERT_TRUE(eventually([&] {
    std::lock_guard<std::mutex> l1(cctv->mutex), l2(accident->mutex);
    return cctv->results.size() == 1 && accident->results.size() == 1;
  }));
  EXPECT_EQ(cctv->results[0], std::make_pair(true, size_t(3)));
  EXPECT_EQ(accident->results[0], std::make_pair(true, size_t(2)));
  EXPECT_EQ(requestsTo("/other"), 0);
  EXPECT_EQ(downloader->getCctvData()->size(), 3u);

  // A configuration switch restarts both feeds at once; a truncated list gives
  // nothing and keeps the last data.
  downloader->cancelPendingRequests();
  downloader->setConfiguration(test::makeFeedConfiguration(
      {{"cctvJson", server->url("/cctv")}, {"accidentData2", server->url("/broken")},
       {TrafficDownloader::kAllowPlainHttpProperty, "true"}},
      ""));
  ASSERT_TRUE(eventually([&] {
    std::lock_guard<std::mutex> l(accident->mutex);
    return accident->results.size() == 2;
  }));
  EXPECT_EQ(accident->results[1], std::make_pair(false, size_t(0)));
  EXPECT_EQ(downloader->getAccidentData()->size(), 2u);
}

TEST(TrafficDownloaderUrls, PlainHttpAndEmptyProperties) {
  int hits = 0;
  LocalHttpServer server([&](const ReceivedRequest&) {
    ++hits;
    return ScriptedResponse();
  });
  TrafficDownloader downloader;
  // Without the configuration's consent a plain-http feed is not fetched;
  // "accidentData2" present but empty means no accident feed.
  downloader.start(test::makeFeedConfiguration(
      {{"congestionData", server.url("/c")}, {"accidentData2", ""}, {"accidentData", server.url("/a")}}, ""));
  downloader.addTrafficListener(std::make_shared<TrafficListener>());
  downloader.addAccidentListener(std::make_shared<AccidentListener>());
  ASSERT_TRUE(downloader.waitUntilIdle(10000));
  EXPECT_EQ(server.requestCount(), 0);
}

}  // namespace
}  // namespace qel

namespace qel {
namespace {

// Relative feed values are joined to the path of the loader options' base address.
TEST(TrafficDownloaderUrls, RelativeValuesJoinTheBasePath) {
  const struct {
    const char* prefixPath;
    const char* value;
    const char* path;
  } cases[] = {
      {"/api", "traffic/congestion", "/api/traffic/congestion"},
      {"/api", "/traffic", "/api/traffic"},
      {"/api", "traffic/", "/api/traffic"},
  };
  for (const auto& c : cases) {
    test::LocalHttpServer server([](const test::ReceivedRequest&) {
      test::ScriptedResponse s;
      s.status = 404;
      return s;
    });
    TrafficDownloader downloader;
    downloader.start(test::makeFeedConfiguration(
        {{"congestionData", c.value}, {TrafficDownloader::kAllowPlainHttpProperty, "true"}}, server.url(c.prefixPath)));
    downloader.addTrafficListener(std::make_shared<TrafficListener>());
    // The server records a request before it calls the handler, so the
    // path is read from its record rather than from the handler.
    ASSERT_TRUE(eventually([&] { return server.requestCount() > 0; })) << c.value;
    EXPECT_EQ(server.requests().front().path, c.path) << c.prefixPath << " + " << c.value;
  }
}

}  // namespace
}  // namespace qel
