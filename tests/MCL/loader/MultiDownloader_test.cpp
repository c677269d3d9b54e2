/*
 * Runs batches of file downloads against a loopback server and checks the order of callbacks, the
 * error code, the byte counts and what is left on disk. A test scripts the server by path, makes a
 * downloader, adds handles that store into a scratch directory and then calls run(), which returns
 * when the batch is over. Batch and per-file callbacks go to one shared recorder, which is
 * inspected after that. One test skips run() and feeds the progress callbacks by hand under a test
 * clock.
 */
#include "MCL/util/MultiDownloader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "MCL/ConfigTestUtil.h"
#include "MCL/util/ConfigurationFetcher.h"
#include "MCL/util/DownloadCallback.h"
#include "MCL/util/MultiDownloadCallback.h"
#include "base/FileSystem.h"
#include "base/httpclient/FileRequestHandle.h"
#include "base/httpclient/HttpClient.h"
#include "support/LocalHttpServer.h"
#include "support/LogCapture.h"
#include "support/TestClock.h"

namespace qel {
namespace {

using test::LocalHttpServer;
using test::ReceivedRequest;
using test::ScratchDir;
using test::ScriptedResponse;

class Downloader : public MultiDownloader {
 public:
  Downloader(std::shared_ptr<HttpClient> client, uint8_t options) : MultiDownloader(std::move(client), options) {}
};

// Serves as both kinds of callback, so per-file and batch events land in one log in their true
// order. Writers take the mutex but batch() does not, so read the results only after run() has
// returned.
struct Events : MultiDownloadCallback, DownloadCallback {
  void onStarted() override { add("started"); }
  void onProgress(uint32_t finished, uint32_t added, uint64_t received, uint64_t expected) override {
    std::lock_guard<std::mutex> lock(mutex);
    progress.push_back({finished, added, received, expected});
  }
  void onSuccess() override { add("success"); }
  void onError(int32_t code) override { add("error " + std::to_string(code)); }
  void onFinished() override { add("finished"); }
  void downloadSuccess(const std::string& url, uint64_t bytes) override {
    add("file " + url.substr(url.rfind('/')) + " " + std::to_string(bytes));
  }
  void downloadError(const std::string& url, uint64_t, int32_t code) override {
    add("fileError " + url.substr(url.rfind('/')) + " " + std::to_string(code));
  }
  void add(const std::string& e) {
    std::lock_guard<std::mutex> lock(mutex);
    log.push_back(e);
  }
  std::vector<std::string> batch() const {
    std::vector<std::string> out;
    for (const auto& e : log) {
      // The prefix "file" covers "file" and "fileError" lines, while "finished" differs at the
      // third letter and is kept.
      if (e.rfind("file", 0) != 0) out.push_back(e);
    }
    return out;
  }
  std::mutex mutex;
  std::vector<std::string> log;
  std::vector<std::vector<uint64_t>> progress;
};

class MultiDownloaderTest : public ::testing::Test {
 protected:
  MultiDownloaderTest()
      : server_([this](const ReceivedRequest& r) {
          std::lock_guard<std::mutex> lock(mutex_);
          auto it = responses_.find(r.path);
          if (it != responses_.end()) return it->second;
          ScriptedResponse missing;
          missing.status = 404;
          return missing;
        }) {}

  void serve(const std::string& path, const ScriptedResponse& response) {
    std::lock_guard<std::mutex> lock(mutex_);
    responses_[path] = response;
  }
  void serve(const std::string& path, size_t bytes) {
    ScriptedResponse s;
    s.body.assign(bytes, 'x');
    serve(path, s);
  }
  void add(MultiDownloader& d, const std::string& path, uint64_t expected) {
    // Dropping the leading slash keeps the target inside the scratch directory: "/a" is stored as
    // "a". An expected size of 0 is what tests pass when the size should not be checked.
    auto* handle = new FileRequestHandle(server_.url(path), dir_ / path.substr(1), expected, nullptr);
    d.addHandle(handle);
    // Gives up the creator's reference. The downloader needs one of its own from addHandle(),
    // since it uses the handle later in run().
    handle->release();
  }
  // Hands over the recorder that events_ holds at this moment, so a test that wants a fresh one
  // must replace events_ before calling make().
  std::unique_ptr<Downloader> make(uint8_t options) {
    auto d = std::make_unique<Downloader>(std::make_shared<HttpClient>(2), options);
    d->setMultiDownloadCallback(events_);
    d->setDownloadCallback(events_);
    return d;
  }

  std::mutex mutex_;
  std::map<std::string, ScriptedResponse> responses_;
  std::shared_ptr<Events> events_ = std::make_shared<Events>();
  ScratchDir dir_;
  // Declared last, so it is destroyed first, while the mutex and the responses its handler uses
  // still exist.
  LocalHttpServer server_;
};

// Runs the batch and cancels it when it has not ended after limitSeconds.
bool runWithin(MultiDownloader& d, int limitSeconds) {
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> lock(mutex);
    // The wait yields false only if the time is up and done is still unset, so a batch that ended
    // in time is not cancelled.
    if (!ended.wait_for(lock, std::chrono::seconds(limitSeconds), [&] { return done; })) d.cancel();
  });
  const bool ok = d.run();
  {
    // Setting done under the mutex keeps the watchdog from missing the wake-up between testing the
    // condition and going to sleep.
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
  }
  ended.notify_one();
  // The watchdog refers to d and to locals of this function, so it must end before they go out of
  // scope.
  watchdog.join();
  return ok;
}

// A resource package of 3 MiB: more than the transfer time limit of small
// requests at the link's speed of 100 kB/s.
ScriptedResponse largeBodyAt(size_t bytesPerTenthSecond) {
  ScriptedResponse s;
  s.body.assign(size_t(3) << 20, 'p');
  // One chunk goes out every 100 ms. With 10000 bytes the 3145728 bytes take 315 chunks, about 32
  // seconds; with 15 bytes they would take more than five hours.
  s.chunkBytes = bytesPerTenthSecond;
  s.chunkDelayMs = 100;
  return s;
}

// A large download on a steady slow link arrives whole, however long it takes.
TEST_F(MultiDownloaderTest, ALargeFileArrivesOverASteadySlowLink) {
  serve("/package", largeBodyAt(10000));
  auto d = make(0);
  add(*d, "/package", 0);
  test::LogCapture cap(true);
  EXPECT_TRUE(runWithin(*d, 60)) << "error " << d->getErrorCode();
  EXPECT_FALSE(d->isCancelled()) << "not arrived within 60 s";
  // A single request shows that the file came in one go and not through a retry.
  EXPECT_EQ(server_.requestCount(), 1);
  const std::string stored = test::readFile(dir_ / "package");
  EXPECT_EQ(stored.size(), size_t(3) << 20);
  // Comparing to a bool keeps a mismatch from printing two strings of 3 MiB.
  EXPECT_TRUE(stored == std::string(size_t(3) << 20, 'p'));
}

// A trickle of 150 bytes per second to the same download ends by the
// low-speed limit, each of its retries too.
TEST_F(MultiDownloaderTest, ATrickleEndsWithItsRetries) {
  serve("/package", largeBodyAt(15));
  auto d = make(0);
  add(*d, "/package", 0);
  test::LogCapture cap(true);
  EXPECT_FALSE(runWithin(*d, 90));
  EXPECT_FALSE(d->isCancelled()) << "not ended within 90 s";
  EXPECT_EQ(d->getErrorCode(), 28);
  // The first attempt and three retries. All four, with the pauses between them, have to fit into
  // the 90 seconds above.
  EXPECT_EQ(server_.requestCount(), 4);
  EXPECT_FALSE(fileExists((dir_ / "package").c_str()));
}

TEST_F(MultiDownloaderTest, ProgressCountsFilesAndBytes) {
  serve("/a", 1000);
  serve("/b", 2000);
  auto d = make(0);
  add(*d, "/a", 1000);
  add(*d, "/b", 2000);
  ASSERT_TRUE(d->run());
  EXPECT_EQ(events_->batch(), (std::vector<std::string>{"started", "success", "finished"}));
  ASSERT_FALSE(events_->progress.empty());
  // The number of reports is not fixed, but the totals are known before the first one: 2 files and
  // 1000 + 2000 bytes.
  for (const auto& p : events_->progress) {
    EXPECT_EQ(p[1], 2u);
    EXPECT_EQ(p[3], 3000u);
  }
  EXPECT_EQ(events_->progress.back(), (std::vector<uint64_t>{2, 2, 3000, 3000}));
  EXPECT_EQ(test::readFile(dir_ / "b"), std::string(2000, 'x'));
}

TEST_F(MultiDownloaderTest, RetriesLowerTheReceivedBytes) {
  test::TestClock clock;
  auto d = make(0);
  d->onProgress(nullptr, 500);  // the first report after start comes at once
  const size_t reports = events_->progress.size();
  // Held back means only that no report is sent. The 100 bytes still count, which brings the total
  // to 600.
  d->onProgress(nullptr, 100);  // within 500 ms of the last one: held back
  EXPECT_EQ(events_->progress.size(), reports);
  clock.advance(500);
  d->onProgress(nullptr, 0);
  EXPECT_EQ(events_->progress.size(), reports + 1);
  // A retry takes back what the failed attempt had counted: 600 - 400 = 200.
  d->onRequestRetry(nullptr, 400);  // reports at once
  EXPECT_EQ(d->getReceivedBytes(), 200u);
  EXPECT_EQ(events_->progress.size(), reports + 2);
  test::LogCapture cap(true);
  // Taking 1000 from the remaining 200 must stop at 0 and not wrap around in the unsigned counter;
  // the mismatch is logged as an assertion.
  d->onRequestRetry(nullptr, 1000);
  EXPECT_EQ(d->getReceivedBytes(), 0u);
  EXPECT_TRUE(cap.contains("QEL_ASSERT("));
}

TEST_F(MultiDownloaderTest, TheFirstFailureEndsTheBatch) {
  ScriptedResponse slow;
  slow.body = "late";
  // The slow reply comes after 4 seconds and the 404 after 0.1, so finishing within 3 seconds is
  // possible only if the failure stops the other transfer.
  slow.delayMs = 4000;
  serve("/slow", slow);
  ScriptedResponse notFound;
  notFound.status = 404;
  notFound.delayMs = 100;
  serve("/gone", notFound);
  auto d = make(0);
  add(*d, "/slow", 0);
  add(*d, "/gone", 0);
  const auto start = std::chrono::steady_clock::now();
  test::LogCapture cap(true);
  EXPECT_FALSE(d->run());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_EQ(d->getErrorCode(), 404);
  EXPECT_EQ(events_->batch(), (std::vector<std::string>{"started", "error 404", "finished"}));
  // The failed transfer itself completed.
  EXPECT_NE(std::find(events_->log.begin(), events_->log.end(), "file /gone 0"), events_->log.end());
  EXPECT_TRUE(cap.containsTag("MultiDownloader", "onFileRequestError: errorCode(404)"));
}

TEST_F(MultiDownloaderTest, SizeMismatchFailsWith18) {
  serve("/a", 10);
  auto d = make(0);
  // One byte more than the server sends: the transfer is complete in itself, yet the batch must
  // fail and leave no file behind.
  add(*d, "/a", 11);
  EXPECT_FALSE(d->run());
  EXPECT_EQ(d->getErrorCode(), 18);
  EXPECT_EQ(events_->batch(), (std::vector<std::string>{"started", "error 18", "finished"}));
  EXPECT_FALSE(fileExists((dir_ / "a").c_str()));
}

TEST_F(MultiDownloaderTest, CancelDuringATransferEndsWithoutVerdict) {
  ScriptedResponse slow;
  slow.body.assign(5000, 'y');
  slow.chunkBytes = 100;
  // 50 chunks at 50 ms need about 2.5 seconds, so an end within 2 seconds shows that the cancel at
  // 300 ms cut the transfer short.
  slow.chunkDelayMs = 50;
  serve("/slow", slow);
  auto d = make(0);
  add(*d, "/slow", 0);
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    d->cancel();
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(d->run());
  canceller.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  // A cancelled batch reports neither success nor an error, but "finished" still comes.
  EXPECT_EQ(events_->batch(), (std::vector<std::string>{"started", "finished"}));
}

TEST_F(MultiDownloaderTest, EmptyBatchAndQuietOption) {
  auto empty = make(0);
  EXPECT_TRUE(empty->run());
  EXPECT_EQ(events_->batch(), (std::vector<std::string>{"started", "success", "finished"}));

  // The first downloader was given the old recorder, so a new one keeps its events out of the
  // checks below.
  events_ = std::make_shared<Events>();
  serve("/a", 3000);
  auto quiet = make(MultiDownloader::kNoBatchProgress);
  add(*quiet, "/a", 3000);
  EXPECT_TRUE(quiet->run());
  EXPECT_TRUE(events_->progress.empty());
  EXPECT_EQ(events_->batch(), (std::vector<std::string>{"started", "success", "finished"}));
}

TEST_F(MultiDownloaderTest, NoRetriesOptionMakesTransferErrorsFinal) {
  ScriptedResponse dropped;
  dropped.dropWithoutReply = true;
  serve("/drop", dropped);
  auto d = make(MultiDownloader::kNoRetries);
  add(*d, "/drop", 0);
  EXPECT_FALSE(d->run());
  EXPECT_EQ(server_.requestCount(), 1);
  EXPECT_EQ(d->getErrorCode(), 52);
  // Unlike the 404 above, which counts as a completed transfer, a connection dropped without a
  // reply is reported as a file error.
  EXPECT_NE(std::find(events_->log.begin(), events_->log.end(), "fileError /drop 52"), events_->log.end());
}

TEST_F(MultiDownloaderTest, FetcherKeepsTheKindOfTheFirstFailure) {
  ScriptedResponse notFound;
  notFound.status = 404;
  serve("/gone", notFound);
  ConfigurationFetcher fetcher(std::make_shared<HttpClient>(2));
  // The last argument carries a plain number in a pointer, here the kind 3. It points to nothing
  // and must not be dereferenced; the fetcher gives it back as the failed kind.
  auto* handle = new FileRequestHandle(server_.url("/gone"), dir_ / "gone", 0, reinterpret_cast<void*>(intptr_t(3)));
  fetcher.addHandle(handle);
  handle->release();
  EXPECT_FALSE(fetcher.run());
  EXPECT_EQ(fetcher.getFailedKind(), 3);
  EXPECT_EQ(fetcher.getErrorCode(), 404);
}

}  // namespace
}  // namespace qel
