#include "MapEngine/ServiceLayer/CustomLayerLoader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "MCL/parser/ConfigurationData.h"
#include "MapEngine/CSVParser/NonTileData.h"
#include "MapEngine/ServiceLayer/ServiceLayerTileFeature.h"
#include "MapEngine/TileStreaming/PipelineFixtures.h"
#include "base/FileSystem.h"
#include "support/LocalHttpServer.h"

namespace qel {
namespace {

using test::LayerSpec;
using test::LocalHttpServer;
using test::ReceivedRequest;
using test::ScriptedResponse;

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

struct Outcome {
  int calls = 0;
  std::shared_ptr<NonTileData> data;
};

struct LoaderFixture {
  test::TempDir dir;
  std::shared_ptr<ServiceLayerTileFeature> feature = std::make_shared<ServiceLayerTileFeature>();
  std::string cacheDir = dir.path + "/cache/map_custom";

  void configure(const std::string& uri, const std::string& version) {
    LayerSpec s;
    s.id = 40;
    s.sourceKind = kSourceCustom;
    s.sourceUri = uri;
    s.sourceVersion = version;
    feature->configuration = test::makeConfiguration(dir.path, {s});
  }
  Outcome load() {
    Outcome out;
    CustomLayerLoader loader(40, feature);
    loader.setCallback([&out](const std::shared_ptr<NonTileData>& data) {
      ++out.calls;
      out.data = data;
    });
    loader.load();
    return out;
  }
  std::vector<std::string> cacheFiles() const {
    std::vector<std::string> names;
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
  EXPECT_EQ(server.requests()[0].path, "/layers/shops.csv.v1");
  // Exactly the cache file, no temporary left behind, and not stored as plain text.
  ASSERT_EQ(f.cacheFiles(), std::vector<std::string>{"LD1Layer_40_000000000_v1.db"});
  const std::string cached = test::readFile(f.cacheDir + "/LD1Layer_40_000000000_v1.db");
  EXPECT_EQ(cached.size(), std::string(kCsv).size());
  EXPECT_EQ(cached.find("POINT"), std::string::npos);

  // A second start with the server gone reads the cache.
  server.stop();
  Outcome second = f.load();
  ASSERT_EQ(second.calls, 1);
  ASSERT_NE(second.data, nullptr);
  EXPECT_EQ(second.data->getStackCount(), 1u);
  EXPECT_EQ(server.requestCount(), 1);
}

TEST(CustomLayerLoaderTest, FailuresReportAnEmptyResultAndLeaveNoCache) {
  const struct {
    const char* what;
    int status;
    std::string body;
  } cases[] = {
      {"not found", 404, kCsv},
      {"empty body", 200, ""},
      {"no row parses", 200, "stack\tgeometry\n"},
  };
  for (const auto& c : cases) {
    LoaderFixture f;
    LocalHttpServer server([&c](const ReceivedRequest&) {
      ScriptedResponse r;
      r.status = c.status;
      r.body = c.body;
      return r;
    });
    f.configure(server.url("/l.csv"), "v1");
    Outcome out = f.load();
    EXPECT_EQ(out.calls, 1) << c.what;
    EXPECT_EQ(out.data, nullptr) << c.what;
    EXPECT_TRUE(f.cacheFiles().empty()) << c.what;
  }
}

TEST(CustomLayerLoaderTest, ACorruptCacheIsRemovedAndDownloadedAgain) {
  LoaderFixture f;
  LocalHttpServer server(csvResponse);
  f.configure(server.url("/l.csv"), "v1");
  ASSERT_TRUE(makeDirectories(f.cacheDir.c_str()));
  const std::string path = f.cacheDir + "/LD1Layer_40_000000000_v1.db";
  test::writeFile(path, "garbage that is no table");
  Outcome bad = f.load();
  EXPECT_EQ(bad.calls, 1);
  EXPECT_EQ(bad.data, nullptr);
  EXPECT_FALSE(exists(path));
  EXPECT_EQ(server.requestCount(), 0);

  Outcome good = f.load();
  ASSERT_NE(good.data, nullptr);
  EXPECT_EQ(server.requestCount(), 1);
  EXPECT_TRUE(exists(path));
}

TEST(CustomLayerLoaderTest, VersionTextCannotLeaveTheCacheFolderOrBendTheAddress) {
  LoaderFixture f;
  LocalHttpServer server(csvResponse);
  f.configure(server.url("/l.csv"), "../../x?y=1#z");
  Outcome out = f.load();
  ASSERT_NE(out.data, nullptr);
  ASSERT_EQ(server.requestCount(), 1);
  EXPECT_EQ(server.requests()[0].path, "/l.csv...%2F..%2Fx%3Fy%3D1%23z");
  const std::vector<std::string> files = f.cacheFiles();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].find('/'), std::string::npos);
  EXPECT_EQ(files[0].find(".."), std::string::npos);
  EXPECT_FALSE(exists(f.dir.path + "/cache/x"));
}

TEST(CustomLayerLoaderTest, PackagedLayersAreNeverDownloadedAndCancelledLoadersStaySilent) {
  LoaderFixture f;
  LocalHttpServer server(csvResponse);
  f.configure(server.url("/l.csv"), "v1");
  f.feature->configuration->setFlags(0x1, 0);
  Outcome packaged = f.load();
  EXPECT_EQ(packaged.calls, 1);
  EXPECT_EQ(packaged.data, nullptr);
  EXPECT_EQ(server.requestCount(), 0);

  f.feature->configuration->setFlags(0, 0x1);
  int calls = 0;
  CustomLayerLoader loader(40, f.feature);
  loader.setCallback([&calls](const std::shared_ptr<NonTileData>&) { ++calls; });
  loader.cancel();
  loader.load();
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(server.requestCount(), 0);

  // A layer the configuration does not name ends without a callback.
  CustomLayerLoader missing(99, f.feature);
  missing.setCallback([&calls](const std::shared_ptr<NonTileData>&) { ++calls; });
  EXPECT_TRUE(missing.load());
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace qel
