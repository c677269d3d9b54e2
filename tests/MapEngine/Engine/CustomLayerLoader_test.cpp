/*
 * Runs a layer loader end to end against a small HTTP server on this machine and checks three
 * things: the callback, the requests the server counted and the files in the cache folder. A
 * fixture gives each load a temporary folder and a configuration with layer 40, and a waiter turns
 * the asynchronous callback into a value the test can compare. Configuration must come before the
 * load, since the address and version in it decide both the request path and the cache file name.
 * The last test drives several loaders from the main queue at once, to show that stalled transfers
 * leave that queue free.
 */
#include "MapEngine/ServiceLayer/CustomLayerLoader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "MCL/parser/ConfigurationData.h"
#include "MapEngine/CSVParser/NonTileData.h"
#include "MapEngine/ServiceLayer/ServiceLayerTileFeature.h"
#include "MapEngine/TileStreaming/PipelineFixtures.h"
#include "base/AsyncTaskMainQueue.h"
#include "base/AsyncTaskQueues.h"
#include "base/FileSystem.h"
#include "support/LocalHttpServer.h"

namespace qel {
namespace {

using test::LayerSpec;
using test::LocalHttpServer;
using test::ReceivedRequest;
using test::ScriptedResponse;

// Both rows carry stack number 3, so the parsed table holds two points but one stack. That is why
// the tests expect a stack count of 1.
const char* const kCsv =
    "stack\tgeometry\tname\n"
    "3\tPOINT(100 200)\tA\n"
    "3\tPOINT(300 400)\tB\n";

// What the layer's server answers to every request.
ScriptedResponse csvResponse(const ReceivedRequest&) {
  ScriptedResponse r;
  r.body = kCsv;
  return r;
}

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// The call count tells two outcomes apart that the data alone cannot: no callback at all (0 calls,
// null) and a reported failure (1 call, null).
struct Outcome {
  int calls = 0;
  std::shared_ptr<NonTileData> data;
};

// What a loader's callback saw, from whichever thread it came.
struct Waiter {
  std::mutex mutex;
  std::condition_variable changed;
  Outcome outcome;

  // The lambda holds a bare pointer to this Waiter, so the Waiter must outlive the last call the
  // loader makes to it.
  CustomLayerLoader::Callback callback() {
    return [this](const std::shared_ptr<NonTileData>& data) {
      std::lock_guard<std::mutex> lock(mutex);
      ++outcome.calls;
      outcome.data = data;
      changed.notify_all();
    };
  }
  // The outcome once the first callback came, or after the wait.
  Outcome wait(std::chrono::milliseconds limit = std::chrono::milliseconds(15000)) {
    // The predicate is tested before sleeping, so a callback that came before this call is not
    // missed. On timeout the outcome is returned as it stands, with 0 calls, and the test's check
    // on the count fails. The copy is made under the lock.
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait_for(lock, limit, [this] { return outcome.calls > 0; });
    return outcome;
  }
};

struct LoaderFixture {
  test::TempDir dir;
  std::shared_ptr<ServiceLayerTileFeature> feature = std::make_shared<ServiceLayerTileFeature>();
  // Built from dir.path, so it must stay declared after dir. Tests use it to plant and inspect
  // files at the place where the loader keeps its cache.
  std::string cacheDir = dir.path + "/cache/map_custom";

  // May be called once the server is up, because the address holds the server's port. It replaces
  // the whole configuration of the shared feature, which later loaders then read.
  void configure(const std::string& uri, const std::string& version) {
    LayerSpec s;
    s.id = 40;
    s.sourceKind = kSourceCustom;
    s.sourceUri = uri;
    s.sourceVersion = version;
    feature->configuration = test::makeConfiguration(dir.path, {s});
  }
  LoaderFixture() { createAsyncTaskQueues(); }

  // A load as the layer runs it, through to its callback.
  Outcome load(int32_t layer = 40) {
    Waiter waiter;
    // A new loader for each call, so a second load in a test stands for a new start of the layer
    // and cannot lean on state held in the first loader.
    auto loader = std::make_shared<CustomLayerLoader>(layer, feature);
    loader->setCallback(waiter.callback());
    loader->load();
    return waiter.wait();
  }
  std::vector<std::string> cacheFiles() const {
    std::vector<std::string> names;
    // Stays null if the search never opened, for example when no cache folder was made. The loop
    // then ends at once, the list is empty and there is nothing to close.
    FindHandle* handle = nullptr;
    FindEntry entry;
    for (bool found = findFirstFile(cacheDir.c_str(), "*", &handle, &entry); found;
         found = findNextFile(handle, "*", &entry))
      if (!entry.isDirectory) names.push_back(entry.name);
    if (handle) findClose(handle);
    return names;
  }
};

TEST(CustomLayerLoaderTest, DownloadsOnceCachesScrambledAndReadsTheCacheOffline) {
  LoaderFixture f;
  LocalHttpServer server(csvResponse);
  f.configure(server.url("/layers/shops.csv"), "v1");

  Outcome first = f.load();
  ASSERT_EQ(first.calls, 1);
  ASSERT_NE(first.data, nullptr);
  EXPECT_EQ(first.data->getStackCount(), 1u);
  ASSERT_EQ(server.requestCount(), 1);
  // The version is joined to the address with a dot: "shops.csv" and "v1" give "shops.csv.v1". A
  // new version therefore asks for a new path.
  EXPECT_EQ(server.requests()[0].path, "/layers/shops.csv.v1");
  // Exactly the cache file, no temporary left behind, and not stored as plain text.
  ASSERT_EQ(f.cacheFiles(), std::vector<std::string>{"LD1Layer_40_000000000_v1.db"});
  const std::string cached = test::readFile(f.cacheDir + "/LD1Layer_40_000000000_v1.db");
  // The stored form has the same length as the table but no longer contains its text, so the size
  // check catches a truncated write and the search for "POINT" catches a plain copy.
  EXPECT_EQ(cached.size(), std::string(kCsv).size());
  EXPECT_EQ(cached.find("POINT"), std::string::npos);

  // A second start with the server gone reads the cache.
  server.stop();
  Outcome second = f.load();
  ASSERT_EQ(second.calls, 1);
  ASSERT_NE(second.data, nullptr);
  EXPECT_EQ(second.data->getStackCount(), 1u);
  // The count is still 1 from the first load, which together with the non-null data proves that
  // the second result came from the file.
  EXPECT_EQ(server.requestCount(), 1);
}

TEST(CustomLayerLoaderTest, FailuresReportAnEmptyResultAndLeaveNoCache) {
  // Each case breaks one thing. The 404 carries a valid table, so the status alone must make it
  // fail; the second has a good status but no bytes; the third has a row but no geometry column.
  const struct {
    const char* what;
    int status;
    std::string body;
  } cases[] = {
      {"not found", 404, kCsv},
      {"empty body", 200, ""},
      {"no point columns", 200, "name\tgrade\nA\t1\n"},
  };
  for (const auto& c : cases) {
    // A fresh folder for each case, so a cache file left by one cannot change the result of the
    // next.
    LoaderFixture f;
    LocalHttpServer server([&c](const ReceivedRequest&) {
      ScriptedResponse r;
      r.status = c.status;
      r.body = c.body;
      return r;
    });
    f.configure(server.url("/l.csv"), "v1");
    Outcome out = f.load();
    // A failure is still reported, exactly once and with null data. A loader that stayed silent
    // would show 0 calls here after the full wait.
    EXPECT_EQ(out.calls, 1) << c.what;
    EXPECT_EQ(out.data, nullptr) << c.what;
    EXPECT_TRUE(f.cacheFiles().empty()) << c.what;
  }
}

TEST(CustomLayerLoaderTest, ACorruptCacheIsRemovedAndDownloadedAgain) {
  LoaderFixture f;
  LocalHttpServer server(csvResponse);
  f.configure(server.url("/l.csv"), "v1");
  // Nothing has been loaded yet, so the test makes the folder itself before it plants the bad file
  // under the name the loader will look for.
  ASSERT_TRUE(makeDirectories(f.cacheDir.c_str()));
  const std::string path = f.cacheDir + "/LD1Layer_40_000000000_v1.db";
  test::writeFile(path, "garbage that is no table");
  // Recovery takes two loads. This one finds the file, cannot read it, deletes it and reports
  // failure without asking the server, so the request count stays 0.
  Outcome bad = f.load();
  EXPECT_EQ(bad.calls, 1);
  EXPECT_EQ(bad.data, nullptr);
  EXPECT_FALSE(exists(path));
  EXPECT_EQ(server.requestCount(), 0);

  // With the bad file gone, this load takes the download path, and the file at the same path is
  // now a good one.
  Outcome good = f.load();
  ASSERT_NE(good.data, nullptr);
  EXPECT_EQ(server.requestCount(), 1);
  EXPECT_TRUE(exists(path));
}

TEST(CustomLayerLoaderTest, VersionTextCannotLeaveTheCacheFolderOrBendTheAddress) {
  LoaderFixture f;
  LocalHttpServer server(csvResponse);
  // The text holds characters that matter to a path (slash, dots) and to an address (question
  // mark, equals sign, hash).
  f.configure(server.url("/l.csv"), "../../x?y=1#z");
  Outcome out = f.load();
  ASSERT_NE(out.data, nullptr);
  ASSERT_EQ(server.requestCount(), 1);
  // Slash, question mark, equals sign and hash become %2F, %3F, %3D and %23, while dots stay. The
  // three dots are the joining dot followed by the two that start the version. Without the
  // escapes, the part after "?" would be a query and the part after "#" would not be sent.
  EXPECT_EQ(server.requests()[0].path, "/l.csv...%2F..%2Fx%3Fy%3D1%23z");
  const std::vector<std::string> files = f.cacheFiles();
  ASSERT_EQ(files.size(), 1u);
  // The file name follows a stricter rule than the address: neither a slash nor a double dot may
  // survive, so the name stays a single entry inside the cache folder.
  EXPECT_EQ(files[0].find('/'), std::string::npos);
  EXPECT_EQ(files[0].find(".."), std::string::npos);
  EXPECT_FALSE(exists(f.dir.path + "/cache/x"));
}

TEST(CustomLayerLoaderTest, PackagedLayersAreNeverDownloadedAndCancelledLoadersStaySilent) {
  LoaderFixture f;
  LocalHttpServer server(csvResponse);
  f.configure(server.url("/l.csv"), "v1");
  // With flag 0x1 set and no cached file, the load answers once with null and the server sees no
  // request.
  f.feature->configuration->setFlags(0x1, 0);
  Outcome packaged = f.load();
  EXPECT_EQ(packaged.calls, 1);
  EXPECT_EQ(packaged.data, nullptr);
  EXPECT_EQ(server.requestCount(), 0);

  // The arguments are swapped to take the flag back. If it stayed set, the request count of 0
  // below could come from the flag and would say nothing about cancelling.
  f.feature->configuration->setFlags(0, 0x1);
  int calls = 0;
  auto loader = std::make_shared<CustomLayerLoader>(40, f.feature);
  loader->setCallback([&calls](const std::shared_ptr<NonTileData>&) { ++calls; });
  // Cancelled before the load starts. Unlike a failure, which reports null once, a cancelled
  // loader does not call back at all, so the count stays 0.
  loader->cancel();
  loader->load();
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(server.requestCount(), 0);

  // A layer the configuration does not name fails, so that the layer's retry rule applies.
  Outcome missing = f.load(99);
  EXPECT_EQ(missing.calls, 1);
  EXPECT_EQ(missing.data, nullptr);
  EXPECT_EQ(server.requestCount(), 0);
}

TEST(CustomLayerLoaderTest, AHeaderWithoutRowsIsAnEmptyLayerThatStaysLoaded) {
  LoaderFixture f;
  LocalHttpServer server([](const ReceivedRequest&) {
    ScriptedResponse r;
    // The geometry column is present, which separates this from the "no point columns" failure:
    // having no rows is a valid result, a missing column is not.
    r.body = "stack\tgeometry\tname\n";
    return r;
  });
  f.configure(server.url("/l.csv"), "v1");
  Outcome first = f.load();
  ASSERT_EQ(first.calls, 1);
  // Non-null with 0 stacks means loaded and empty. Returning null here would make an empty layer
  // look like a failed one.
  ASSERT_NE(first.data, nullptr);
  EXPECT_EQ(first.data->getStackCount(), 0u);
  EXPECT_EQ(f.cacheFiles(), std::vector<std::string>{"LD1Layer_40_000000000_v1.db"});
  // The next start reads the kept cache instead of asking again.
  Outcome second = f.load();
  ASSERT_NE(second.data, nullptr);
  EXPECT_EQ(server.requestCount(), 1);
}

// Runs the function on the main task thread and waits for it.
void runOnMainQueue(const std::function<void()>& function) {
  // Shared with the posted task, so a task that runs after this function gave up still has a valid
  // flag to set. Whatever the function itself captures by reference has no such protection.
  auto done = std::make_shared<std::atomic<bool>>(false);
  getAsyncTaskQueues()->mainQueue()->post(
      [function, done] {
        // Runs before the flag is set, so once the caller sees the flag it also sees everything
        // the function wrote, plain variables included.
        function();
        *done = true;
      },
      0);
  // Gives up after 3000 waits of 5 ms, about 15 s, and does not report it. Callers that care need
  // a flag of their own, as the probes below have.
  for (int i = 0; i < 3000 && !*done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

TEST(CustomLayerLoaderTest, AStalledServerNeitherBlocksTheMainQueueNorHoldsTheLoadForEver) {
  // Each fault would hold the transfer for a minute without the low-speed limit.
  const struct {
    const char* what;
    ScriptedResponse response;
  } faults[] = {
      {"stall before the reply", [] {
         ScriptedResponse r;
         r.body = kCsv;
         r.delayMs = 60000;
         return r;
       }()},
      {"stall after the headers", [] {
         ScriptedResponse r;
         r.body = kCsv;
         r.delayAfterHeadersMs = 60000;
         return r;
       }()},
      {"20 bytes a second", [] {
         // 1200 bytes at one byte per 50 ms are 20 bytes a second, which takes 60 s. Data keeps
         // arriving here, so a limit on silence alone would not end this transfer; a limit on the
         // rate does.
         ScriptedResponse r;
         r.body = std::string(1200, 'x');
         r.chunkBytes = 1;
         r.chunkDelayMs = 50;
         return r;
       }()},
  };
  constexpr size_t kFaults = sizeof faults / sizeof faults[0];
  // The three loads run at once, as three layers would.
  std::vector<std::unique_ptr<LoaderFixture>> fixtures;
  std::vector<std::unique_ptr<LocalHttpServer>> servers;
  // Held by pointer because each callback stores the address of its Waiter, which must not move as
  // the vector grows. Declared before the loaders, so the loaders are released first.
  std::vector<std::unique_ptr<Waiter>> waiters;
  std::vector<std::shared_ptr<CustomLayerLoader>> loaders;
  for (const auto& fault : faults) {
    fixtures.push_back(std::make_unique<LoaderFixture>());
    const ScriptedResponse response = fault.response;
    servers.push_back(std::make_unique<LocalHttpServer>([response](const ReceivedRequest&) { return response; }));
    fixtures.back()->configure(servers.back()->url("/l.csv"), "v1");
    waiters.push_back(std::make_unique<Waiter>());
    loaders.push_back(std::make_shared<CustomLayerLoader>(40, fixtures.back()->feature));
    loaders.back()->setCallback(waiters.back()->callback());
  }
  const auto start = std::chrono::steady_clock::now();
  for (size_t i = 0; i < kFaults; ++i) {
    std::shared_ptr<CustomLayerLoader> loader = loaders[i];
    // The task holds its own reference to the loader, and load() runs on the main queue itself, so
    // a load that blocked there would delay the probes.
    getAsyncTaskQueues()->mainQueue()->post([loader] { loader->load(); }, 0);
  }
  for (size_t i = 0; i < kFaults; ++i) {
    // Waits up to 5 s for each server to see its request. Probing earlier could pass simply
    // because no transfer had begun.
    for (int k = 0; k < 1000 && servers[i]->requestCount() == 0; ++k)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(servers[i]->requestCount(), 1) << faults[i].what;
  }
  // Every transfer is now stalled; a task on the main queue still runs at once. The
  // bound leaves room for a loaded machine and sanitizers, far below the 5 s stall.
  for (int probe = 0; probe < 3; ++probe) {
    // The time is taken again inside the task, so the 5 ms polling in runOnMainQueue does not
    // count towards the measured delay.
    const auto posted = std::chrono::steady_clock::now();
    std::atomic<bool> ran{false};
    std::chrono::steady_clock::time_point ranAt;
    runOnMainQueue([&] {
      ranAt = std::chrono::steady_clock::now();
      ran = true;
    });
    ASSERT_TRUE(ran);
    EXPECT_LT(ranAt - posted, std::chrono::milliseconds(500)) << "probe " << probe;
    // Spreads the probes over about a second, so a block that begins a little later is seen too.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  // The low-speed limit ends each transfer as a failed load, with no cache left.
  for (size_t i = 0; i < kFaults; ++i) {
    Outcome out = waiters[i]->wait();
    EXPECT_EQ(out.calls, 1) << faults[i].what;
    EXPECT_EQ(out.data, nullptr) << faults[i].what;
    EXPECT_TRUE(fixtures[i]->cacheFiles().empty()) << faults[i].what;
  }
  // Measured from before the loads were posted, so it covers all three faults together. It is well
  // under the 60 s each would take if left to run out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

}  // namespace
}  // namespace qel
