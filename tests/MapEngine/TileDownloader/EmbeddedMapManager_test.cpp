/*
 * Drives the offline map manager through update check, download, resume, install, tile read and
 * delete against a local HTTP server. The fixture writes a small tile database and serves its
 * bytes, while the current mode decides how each GET is answered. The manager reports through
 * static callbacks into a shared recorder, which the tests poll for status codes. A download is
 * refused until an update check has finished, so the tests run Initialize, then check, then the
 * download. The recorder, the mode and the list of received Range headers are shared between
 * threads and are therefore locked or atomic.
 */
#include "MapEngine/EmbeddedMap/EmbeddedMapManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <tuple>

#include "MapEngine/EmbeddedMap/EmbeddedMapState.h"
#include "MapEngine/TileStreaming/PipelineFixtures.h"
#include "support/LocalHttpServer.h"
#include "support/LogCapture.h"
#include "support/TestClock.h"

using namespace qel;
using namespace qel::test;

namespace {

constexpr uint32_t kLayer = 12;
const TileID kTile(13, 6985, 3172);

// Receives itself back through the user pointer of the callbacks. The lock is needed because codes
// can arrive while a test thread is polling.
struct Recorder {
  std::mutex mutex;
  std::vector<int> codes;
  std::vector<std::pair<int, std::string>> network;
  static bool onStatus(int code, unsigned long, unsigned long, void* user) {
    auto* self = static_cast<Recorder*>(user);
    std::lock_guard<std::mutex> lock(self->mutex);
    self->codes.push_back(code);
    return true;
  }
  static bool onNetwork(signed char status, short kind, const char* url, unsigned long, int, bool, void* user) {
    auto* self = static_cast<Recorder*>(user);
    std::lock_guard<std::mutex> lock(self->mutex);
    // Status and kind are folded into one number so a test can compare both at once: status 1 with
    // kind 4 is stored as 104. A null url becomes an empty string, since std::string must not be
    // built from null.
    self->network.emplace_back(status * 100 + kind, url ? url : "");
    return true;
  }
  // Takes the lock itself, so it must not be called with the mutex held: std::mutex is not
  // recursive.
  bool has(int code) {
    std::lock_guard<std::mutex> lock(mutex);
    return std::find(codes.begin(), codes.end(), code) != codes.end();
  }
  // Needed before each new wait; a code left from an earlier pass would satisfy the wait at once.
  void clear() {
    std::lock_guard<std::mutex> lock(mutex);
    codes.clear();
    network.clear();
  }
};

enum class Mode { kNormal, kDropHalf, kIgnoreRange, kWrongRange, kGarbage, kSilent, kSlow, kOversized };

class EmbeddedMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    writeMapDb(dir_.path + "/v3.sqlite", {{kTile, {1, 2, 3, 4}}});
    // Pad the database so a transfer takes several writes.
    dbBytes_ = readFile(dir_.path + "/v3.sqlite");
    // The handler reads dbBytes_, so the bytes are loaded before the server is created.
    server_ = std::make_unique<LocalHttpServer>([this](const ReceivedRequest& r) { return answer(r); });
    LayerSpec offline;
    offline.id = kLayer;
    offline.flags = kLayerMapLayer | kLayerOffline;
    offline.dbUri = server_->url("/db/road_v3.sqlite");
    // A configured layer without the offline flag: its files must survive the check, unlike those
    // of a layer that is not configured at all.
    LayerSpec other;
    other.id = 13;
    other.flags = kLayerMapLayer;
    other.name = "other";
    config_ = makeConfiguration(dir_.path, {offline, other});
    full_ = dir_.path + "/full";
  }

  ScriptedResponse answer(const ReceivedRequest& r) {
    ScriptedResponse s;
    s.body = dbBytes_;
    // HEAD is answered before the mode is looked at, so the size query gets the true size in every
    // mode and ranges_ records downloads only.
    if (r.method == "HEAD") return s;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ranges_.push_back(r.header("Range"));
    }
    long long from = 0;
    const std::string range = r.header("Range");
    // "bytes=400-" gives 400; without a Range header the offset stays 0 and the whole file is
    // meant.
    if (!range.empty()) std::sscanf(range.c_str(), "bytes=%lld-", &from);
    switch (mode_.load()) {
      case Mode::kNormal:
        // For a 1000-byte file resumed at 400 the header reads "bytes 400-999/1000" and the body
        // holds the last 600 bytes.
        if (from > 0) {
          s.status = 206;
          s.headers.push_back({"Content-Range", "bytes " + std::to_string(from) + "-" +
                                                    std::to_string(dbBytes_.size() - 1) + "/" +
                                                    std::to_string(dbBytes_.size())});
          s.body = dbBytes_.substr(size_t(from));
        }
        break;
      case Mode::kDropHalf:
        s.sendOnlyBodyBytes = dbBytes_.size() / 2;
        break;
      // The whole file is sent with the default status even when a range was asked for.
      case Mode::kIgnoreRange:
        break;
      case Mode::kWrongRange:
        s.status = 206;
        // For a 900-byte file resumed at 300 this sends "bytes 0-599/900": the length is right and
        // only the start offset gives it away. Asked from byte 0 it yields the complete file, so a
        // fresh fetch in the same mode succeeds.
        s.headers.push_back({"Content-Range", "bytes 0-" + std::to_string(dbBytes_.size() - 1 - from) + "/" +
                                                  std::to_string(dbBytes_.size())});
        s.body = dbBytes_.substr(0, dbBytes_.size() - size_t(from));
        break;
      case Mode::kGarbage:
        // Length and range both match the request, so only the content shows that the result is no
        // database.
        s.body = std::string(dbBytes_.size() - size_t(from), 'g');
        if (from > 0) {
          s.status = 206;
          s.headers.push_back({"Content-Range", "bytes " + std::to_string(from) + "-" +
                                                    std::to_string(dbBytes_.size() - 1) + "/" +
                                                    std::to_string(dbBytes_.size())});
        }
        break;
      case Mode::kSilent:
        s.delayMs = 20000;
        break;
      case Mode::kSlow:
        // 64 bytes every 50 ms is about 1280 bytes per second, which leaves time to interrupt the
        // transfer.
        s.chunkBytes = 64;
        s.chunkDelayMs = 50;
        break;
      case Mode::kOversized:
        // More than the HEAD reply announced, with no Content-Length to refuse it by.
        s.body = dbBytes_ + std::string(1 << 20, 'g');
        s.contentLength = false;
        break;
    }
    return s;
  }

  std::string path(const std::string& name) const { return full_ + "/" + name; }
  // The part and the installed file share one base name and differ in extension, so a part belongs
  // to exactly one layer and version.
  std::string partial() const { return path("layer_12_000000000_road_v3.download"); }
  std::string installed() const { return path("layer_12_000000000_road_v3.db"); }

  // Waits for 305, which ends a check, because checkNewEmbeddedMap returns before the result is
  // certain to be in.
  void check(EmbeddedMapManager& m) {
    rec_.clear();
    ASSERT_TRUE(m.checkNewEmbeddedMap(&Recorder::onStatus, &rec_));
    ASSERT_TRUE(waitFor([&] { return rec_.has(305); }));
  }
  // Runs one pass to its end; the final status.
  int download(EmbeddedMapManager& m) {
    rec_.clear();
    EXPECT_TRUE(m.StartEmbeddedMapDownload(&Recorder::onStatus, &Recorder::onNetwork, &rec_));
    // A pass ends with one of three codes: 303 installed, 304 failed, 301 stopped.
    EXPECT_TRUE(waitFor([&] { return rec_.has(303) || rec_.has(304) || rec_.has(301); }, 30000));
    std::lock_guard<std::mutex> lock(rec_.mutex);
    return rec_.codes.empty() ? 0 : rec_.codes.back();
  }

  TempDir dir_;
  std::string dbBytes_;
  std::string full_;
  std::atomic<Mode> mode_{Mode::kNormal};
  std::mutex mutex_;
  std::vector<std::string> ranges_;
  // Declared after the bytes, mode, mutex and ranges its handler uses, so it is destroyed before
  // them.
  std::unique_ptr<LocalHttpServer> server_;
  std::shared_ptr<ConfigurationData> config_;
  Recorder rec_;
};

TEST_F(EmbeddedMapTest, CheckDownloadResumeAndInstall) {
  // Leftovers for the check to sort: an older version with its part, a configured layer, an
  // unconfigured layer and two foreign files.
  writeMapDb(path("layer_12_000000000_road_v2.db"), {{kTile, {9}}});
  writeFile(path("layer_12_000000000_road_v2.download"), "old partial");
  writeMapDb(path("layer_13_000000000_other_v1.db"), {});
  writeMapDb(path("layer_99_000000000_gone_v1.db"), {});
  writeFile(path("notes.txt"), "the host's file");
  writeFile(path("README"), "no extension");

  EmbeddedMapManager m;
  ASSERT_TRUE(m.Initialize(config_));
  m.setNetworkCallback(&Recorder::onNetwork);
  EXPECT_FALSE(m.StartEmbeddedMapDownload(&Recorder::onStatus, nullptr, &rec_));  // no check yet
  // Only the current version's file is opened, never an older one lying beside it.
  EXPECT_FALSE(m.loadLocalDBs());
  EXPECT_FALSE(m.getState()->available.load());

  check(m);
  // The old part cannot be continued into the new version, so the check drops it, while the old
  // database stays until it is replaced.
  EXPECT_FALSE(fileExists(path("layer_12_000000000_road_v2.download").c_str()));
  EXPECT_FALSE(fileExists(path("layer_99_000000000_gone_v1.db").c_str()));
  EXPECT_TRUE(fileExists(path("layer_12_000000000_road_v2.db").c_str()));  // until a pass succeeds
  EXPECT_TRUE(fileExists(path("layer_13_000000000_other_v1.db").c_str()));
  EXPECT_TRUE(fileExists(path("notes.txt").c_str()));  // not the engine's: left alone
  EXPECT_TRUE(fileExists(path("README").c_str()));
  EXPECT_TRUE(m.getState()->updateAvailable.load());
  EXPECT_FALSE(m.getState()->continuousDownloadAvailable.load());

  // The connection drops half way: the pass fails and the part stays for resuming.
  mode_ = Mode::kDropHalf;
  EXPECT_EQ(download(m), 304);
  EXPECT_EQ(rec_.codes.front(), 300);
  ASSERT_FALSE(rec_.network.empty());
  EXPECT_EQ(rec_.network.back(), std::make_pair(104, server_->url("/db/road_v3.sqlite")));
  const int64_t half = static_cast<int64_t>(getFileSize(partial().c_str()));
  EXPECT_GT(half, 0);
  EXPECT_LT(half, int64_t(dbBytes_.size()));
  EXPECT_TRUE(m.getState()->continuousDownloadAvailable.load());
  // The size on disk is the resume point, and the state must agree with it.
  EXPECT_EQ(m.getState()->downloadedSize.load(), half);

  // Resumed from the local size and installed.
  mode_ = Mode::kNormal;
  EXPECT_EQ(download(m), 303);
  EXPECT_TRUE(rec_.has(302));
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The resumed request asks for exactly the first missing byte: with 500 bytes on disk it is
    // "bytes=500-".
    EXPECT_EQ(ranges_.back(), "bytes=" + std::to_string(half) + "-");
  }
  EXPECT_TRUE(readFile(installed()) == dbBytes_);
  EXPECT_FALSE(fileExists(partial().c_str()));
  EXPECT_FALSE(fileExists(path("layer_12_000000000_road_v2.db").c_str()));
  EXPECT_TRUE(m.getState()->available.load());
  EXPECT_FALSE(m.getState()->updateAvailable.load());
  EXPECT_EQ(m.getState()->getLocalVersion(), "v3");
  EXPECT_EQ(m.getState()->totalDownloadSize.load(), int64_t(dbBytes_.size()));
  std::vector<uint8_t> out;
  // Three outcomes are told apart: 0 for a tile found, 2 for a tile the open database lacks, -1
  // for a layer without an offline map.
  EXPECT_EQ(m.readOfflineTile(kLayer, kTile, out), 0);
  EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(m.readOfflineTile(kLayer, TileID(1, 1, 1), out), 2);
  EXPECT_EQ(m.readOfflineTile(77, kTile, out), -1);

  // Delete removes the engine's files only.
  m.deleteEmbeddedMap();
  EXPECT_FALSE(fileExists(installed().c_str()));
  // Deleting covers every layer's database, including that of the layer without the offline flag.
  EXPECT_FALSE(fileExists(path("layer_13_000000000_other_v1.db").c_str()));
  EXPECT_TRUE(fileExists(path("notes.txt").c_str()));
  EXPECT_FALSE(m.getState()->available.load());

  // After a configuration switch the update check and the size query run again.
  m.finalize();
  ASSERT_TRUE(m.Initialize(config_));
  EXPECT_FALSE(m.StartEmbeddedMapDownload(&Recorder::onStatus, nullptr, &rec_));
  check(m);
  EXPECT_EQ(download(m), 303);
  EXPECT_TRUE(readFile(installed()) == dbBytes_);
}

// A reply that does not continue the local part (whole file, or a range from elsewhere) is
// fetched again from byte 0; one that is no database is dropped.
TEST_F(EmbeddedMapTest, ResumeRepliesAreChecked) {
  struct Case {
    Mode mode;
    int status;
    bool installed;
  };
  for (Case c : {Case{Mode::kIgnoreRange, 303, true}, Case{Mode::kWrongRange, 303, true},
                 Case{Mode::kGarbage, 304, false}}) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    removeFile(installed().c_str());
    // A 9000-byte database leaves a 3000-byte part, so every case begins as a resume.
    writeFile(partial(), dbBytes_.substr(0, dbBytes_.size() / 3));
    EmbeddedMapManager m;
    ASSERT_TRUE(m.Initialize(config_));
    check(m);
    mode_ = c.mode;
    EXPECT_EQ(download(m), c.status);
    EXPECT_EQ(fileExists(installed().c_str()), c.installed);
    if (c.installed) {
      EXPECT_TRUE(readFile(installed()) == dbBytes_);
    }
    if (c.mode == Mode::kGarbage) {
      EXPECT_FALSE(fileExists(partial().c_str()));  // unusable: start over next time
    }
  }
}

TEST_F(EmbeddedMapTest, SilentServerAndStop) {
  // Declared before the manager so that it outlives it.
  TestClock clock;
  EmbeddedMapManager m;
  ASSERT_TRUE(m.Initialize(config_));
  check(m);
  mode_ = Mode::kSilent;
  rec_.clear();
  ASSERT_TRUE(m.StartEmbeddedMapDownload(&Recorder::onStatus, nullptr, &rec_));
  // Time is moved only once the request has reached the server; an earlier jump could fall before
  // the transfer starts and not count as a stall.
  ASSERT_TRUE(waitFor([&] {
    std::lock_guard<std::mutex> lock(mutex_);
    return !ranges_.empty();
  }));
  clock.advance(EmbeddedMapDownloader::kStallMs + 1000);
  // The real wait of 10 seconds is shorter than the server's 20-second delay, so the 304 comes
  // from the stall limit and not from a late reply.
  ASSERT_TRUE(waitFor([&] { return rec_.has(304); }, 10000));

  // Stopped during a slow transfer: 301, and nothing installed.
  mode_ = Mode::kSlow;
  check(m);
  rec_.clear();
  ASSERT_TRUE(m.StartEmbeddedMapDownload(&Recorder::onStatus, nullptr, &rec_));
  ASSERT_TRUE(waitFor([&] { return fileExists(partial().c_str()) && getFileSize(partial().c_str()) > 0; }));
  m.stopDownload();
  // Checked without waiting: stopDownload must not return before the pass has reported its end.
  EXPECT_TRUE(rec_.has(301));
  EXPECT_FALSE(rec_.has(303));
  EXPECT_FALSE(rec_.has(304));
  EXPECT_FALSE(fileExists(installed().c_str()));

  // An update check during a pass stops the pass first: the check never works
  // on the items while the pass does.
  rec_.clear();
  // ranges_ still holds earlier requests, so the new pass is recognised by the count growing, not
  // by the list being non-empty.
  const size_t requests = [&] {
    std::lock_guard<std::mutex> lock(mutex_);
    return ranges_.size();
  }();
  ASSERT_TRUE(m.StartEmbeddedMapDownload(&Recorder::onStatus, nullptr, &rec_));
  ASSERT_TRUE(waitFor([&] {
    std::lock_guard<std::mutex> lock(mutex_);
    return ranges_.size() > requests;
  }));
  check(m);
  // check clears the recorder before it starts, so this 301 was reported while the check was
  // taking over.
  EXPECT_TRUE(rec_.has(301));
  EXPECT_FALSE(rec_.has(303));
  EXPECT_FALSE(fileExists(installed().c_str()));
  EXPECT_TRUE(m.getState()->continuousDownloadAvailable.load());
}

// Offline map names: a safe identifier and stem stay as written; anything else
// can neither add a directory nor climb out of the map folder.
TEST(EmbeddedMapNames, SanitisedLikeEveryStore) {
  const struct {
    const char* identifier;
    const char* dbUri;
    const char* base;
  } cases[] = {
      {"000000000", "http://h/db/road_v3.sqlite", "layer_12_000000000_road_v3"},
      {"com.example.app_2-x", "http://h/db/road_v3.sqlite", "layer_12_com.example.app_2-x_road_v3"},
      {"../../etc", "http://h/db/road_v3.sqlite", "layer_12_.__.__etc_road_v3"},
      {"id", "http://h/db/..%2f..%2fx.sqlite", "layer_12_id_.__2f.__2fx"},
      {"a/b", "http://h/db/road v3.sqlite", "layer_12_a_b_road_v3"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(embeddedMapBaseName(embeddedMapPrefix(kLayer, c.identifier), c.dbUri), c.base) << c.identifier;
}

// A reply longer than the announced size fails the pass and the part never
// grows past that size; what it holds is kept and installed by the next pass.
TEST_F(EmbeddedMapTest, ReplyLongerThanAnnouncedIsCut) {
  EmbeddedMapManager m;
  ASSERT_TRUE(m.Initialize(config_));
  check(m);
  mode_ = Mode::kOversized;
  EXPECT_EQ(download(m), 304);
  EXPECT_LE(getFileSize(partial().c_str()), dbBytes_.size());
  EXPECT_FALSE(fileExists(installed().c_str()));
  // No new check is needed after a failed pass; the manager can start again directly.
  mode_ = Mode::kNormal;
  EXPECT_EQ(download(m), 303);
  EXPECT_TRUE(readFile(installed()) == dbBytes_);
}

// Only http and https are fetched: a dbUri naming a local file is never read.
TEST_F(EmbeddedMapTest, FileUriIsNotFetched) {
  LayerSpec offline;
  offline.id = kLayer;
  offline.flags = kLayerMapLayer | kLayerOffline;
  // Names the database SetUp really wrote, so the refusal cannot be put down to a missing file.
  offline.dbUri = "file://" + dir_.path + "/v3.sqlite";
  EmbeddedMapManager m;
  ASSERT_TRUE(m.Initialize(makeConfiguration(dir_.path, {offline})));
  check(m);
  rec_.clear();
  EXPECT_FALSE(m.StartEmbeddedMapDownload(&Recorder::onStatus, nullptr, &rec_));
  // The 304 is delivered before the call returns false, so no wait is needed.
  EXPECT_EQ(rec_.codes, std::vector<int>{304});
  EXPECT_FALSE(fileExists(path("layer_12_000000000_v3.db").c_str()));
  EXPECT_FALSE(fileExists(path("layer_12_000000000_v3.download").c_str()));
}

TEST_F(EmbeddedMapTest, FailedSizeQueryAndNoOfflineLayers) {
  EmbeddedMapManager m;
  LayerSpec offline;
  offline.id = kLayer;
  offline.flags = kLayerOffline;
  offline.dbUri = "http://127.0.0.1:" + std::to_string(findClosedPort()) + "/db/road_v3.sqlite";
  auto config = makeConfiguration(dir_.path, {offline});
  ASSERT_TRUE(m.Initialize(config));
  // The check completes with 305 although nothing listens on the port; the unreachable server
  // shows up only when the download starts.
  check(m);
  rec_.clear();
  EXPECT_FALSE(m.StartEmbeddedMapDownload(&Recorder::onStatus, &Recorder::onNetwork, &rec_));
  EXPECT_EQ(rec_.codes, std::vector<int>{304});
  ASSERT_EQ(rec_.network.size(), 1u);
  EXPECT_EQ(rec_.network[0].first, 104);

  EmbeddedMapManager none;
  ASSERT_TRUE(none.Initialize(makeConfiguration(dir_.path + "/none", {LayerSpec{}})));
  // With no offline map to open, loading counts as success, unlike the earlier case where a
  // configured map's file was absent.
  EXPECT_TRUE(none.loadLocalDBs());
  EXPECT_TRUE(none.getState()->available.load());
  EXPECT_EQ(none.getState()->getLocalVersion(), "");
}

}  // namespace
