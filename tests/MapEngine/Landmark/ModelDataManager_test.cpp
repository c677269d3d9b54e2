// Landmark models: the blob parser, the packaged database and the manager's
// memory cache, database mode and download mode against a loopback server.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <future>
#include <mutex>

#include "MCL/parser/ApplicationConfiguration.h"
#include "MCL/parser/ConfigurationData.h"
#include "MCL/parser/LayerConfiguration.h"
#include "MCL/parser/SettingConfiguration.h"
#include "MCL/util/Environment.h"
#include "MapEngine/Landmark/ModelBlob.h"
#include "MapEngine/Landmark/ModelData.h"
#include "MapEngine/Landmark/ModelDataManager.h"
#include "MapEngine/Landmark/ModelDataRequest.h"
#include "MapEngine/Landmark/ModelEtc2DiskCache.h"
#include "MapEngine/Landmark/ModelHttpRequest.h"
#include "MapEngine/ServiceLayer/LayerTestConfig.h"
#include "base/SqlDatabase.h"
#include "base/httpclient/DiskCacheStore.h"
#include "support/LocalHttpServer.h"
#include "support/LogCapture.h"
#include "support/SqlCheckGate.h"

namespace qel::test {
namespace {

using V = Vector2<float>;

std::shared_ptr<ModelData> parse(const std::vector<uint8_t>& blob, int32_t index = 0) {
  return ModelData::parse("m", blob.data(), blob.size(), index);
}

TEST(ModelBlobTest, MalformedAndBoundaryBlobs) {
  const std::vector<uint8_t> good = boxBlob(4, 3);
  EXPECT_TRUE(parse(good));
  EXPECT_FALSE(parse(std::vector<uint8_t>(good.begin(), good.begin() + 11)));
  EXPECT_FALSE(parse(std::vector<uint8_t>(good.begin(), good.end() - 1)));  // one byte short of the texture
  EXPECT_FALSE(parse(good, 1));                                              // index equal to the variant count
  EXPECT_FALSE(parse(good, -1));
  std::vector<uint8_t> noVariants = good;
  noVariants[8] = 0;
  EXPECT_FALSE(parse(noVariants));
  std::vector<uint8_t> flagged = good;
  flagged[12 + 4 + 64 + 4 + 20 * 8] = 1;  // the format flag after the texture coordinates
  EXPECT_FALSE(parse(flagged));
  // Counts that promise more than the blob holds.
  for (size_t at : {size_t(12 + 4 + 64), size_t(12 + 4 + 64 + 4 + 20 * 8 + 1)}) {
    std::vector<uint8_t> huge = good;
    huge[at + 3] = 0x7f;
    EXPECT_FALSE(parse(huge)) << at;
  }
  std::vector<uint8_t> negativeSection = boxBlob(4, 3, {BlobTexture(), BlobTexture()});
  negativeSection[12 + 3] = 0xff;  // sectionSize[0] < 0
  EXPECT_FALSE(parse(negativeSection, 1));
}

TEST(ModelBlobTest, ColoursBoundsAndVariants) {
  BlobTexture second;
  second.format = 0x9278;
  second.width = 8;
  second.data.assign(16 * 4, 7);
  const std::vector<uint8_t> blob = modelBlob(
      {{1, 0, 0, 0, 0.25f}, {0, 1, 0, 1, 0}, {0, 0, 2, 0, 1}, {4, 2, 0, 1, 1}, {0, 2, 0, 0, 0}}, {0, 1, 2, 2, 3, 4},
      {BlobTexture(), second});
  auto model = parse(blob, 0);
  ASSERT_TRUE(model);
  EXPECT_EQ(model->colours[0], (Color<unsigned char>{208, 208, 208, 128}));
  EXPECT_EQ(model->colours[1], (Color<unsigned char>{155, 155, 155, 128}));
  EXPECT_EQ(model->colours[2], (Color<unsigned char>{255, 255, 255, 128}));
  EXPECT_FLOAT_EQ(model->texCoords[0].y, 0.75f);
  // x spans 0..4 and y 0..2: a square of radius sqrt(5) around (2, 1).
  const float r = std::sqrt(5.0f);
  EXPECT_FLOAT_EQ(model->bounds[0], 2 - r);
  EXPECT_FLOAT_EQ(model->bounds[1], 1 - r);
  EXPECT_FLOAT_EQ(model->bounds[2], 2 + r);
  EXPECT_FLOAT_EQ(model->bounds[3], 1 + r);
  EXPECT_EQ(model->indices.size(), 6u);
  EXPECT_EQ(model->textureFormat, 0x9274u);
  EXPECT_EQ(model->textureData.size(), 8u);

  auto variant = parse(blob, 1);
  ASSERT_TRUE(variant);
  EXPECT_EQ(variant->textureFormat, 0x9278u);
  EXPECT_EQ(variant->textureWidth, 8u);
  EXPECT_EQ(variant->textureData, std::vector<uint8_t>(64, 7));
  for (const auto& c : variant->colours) EXPECT_EQ(c, (Color<unsigned char>{128, 128, 128, 128}));
}

// A directory with a model database and the configurations that point at it.
class ModelManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qel_models_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    mkdir((dir + "/cache").c_str(), 0755);
    mkdir((dir + "/cache/resource").c_str(), 0755);
  }
  void TearDown() override {
    if (manager) manager->finalize();
    manager.reset();
    std::system(("rm -rf '" + dir + "'").c_str());
  }

  void writeDatabase(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& rows) {
    auto db = SqlDatabase::open((dir + "/models.db").c_str(), SqlDatabase::kReadWriteCreate);
    ASSERT_TRUE(db);
    SqlDatabase::exec(db.get(), "CREATE TABLE IF NOT EXISTS map (modelid TEXT PRIMARY KEY, data BLOB)");
    SqlDatabase::StatementHandle insert;
    SqlDatabase::prepare(insert, db.get(), "INSERT OR REPLACE INTO map (modelid, data) VALUES (?, ?)");
    for (const auto& row : rows) {
      SqlDatabase::Statement st(insert);
      st.reset();
      st.bindText(1, row.first);
      st.bindBlob(2, row.second.data(), int(row.second.size()));
      EXPECT_EQ(st.step(), SqlDatabase::kStepDone);
    }
    insert.reset();
    SqlDatabase::close(db);
  }

  void removeRow(const std::string& id) {
    auto db = SqlDatabase::open((dir + "/models.db").c_str(), SqlDatabase::kReadWriteCreate);
    ASSERT_TRUE(db);
    SqlDatabase::exec(db.get(), ("DELETE FROM map WHERE modelid='" + id + "'").c_str());
    SqlDatabase::close(db);
  }

  // Database mode with landmarkFile, download mode with a URL prefix and a type-5 layer.
  std::shared_ptr<ConfigurationData> configuration(const std::string& landmarkFile, const std::string& urlPrefix,
                                                   bool modelLayer = true, const std::string& maxAge = "") {
    std::string properties;
    if (!urlPrefix.empty()) properties += R"("3dLandmarkUrlPrefix":")" + urlPrefix + "\"";
    if (!maxAge.empty()) properties += std::string(properties.empty() ? "" : ",") + R"("3dLandmarkMaxAge":")" + maxAge + "\"";
    const std::string json = R"({"layers":[{"id":1,"name":"base","version":"1"}],)"
                             R"("styles":[{"id":"day","code":"day","types":["map"],"version":"1","layers":[7]}],)"
                             R"("properties":{)" + properties + "}}";
    std::shared_ptr<ApplicationConfiguration> app(parseApplicationConfiguration(json.data(), json.size(), {}));
    EXPECT_TRUE(app);
    TestLayer layer;
    layer.id = 7;
    layer.type = modelLayer ? 5 : 1;
    std::vector<std::unique_ptr<LayerInfo>> infos;
    infos.push_back(makeLayerInfo(layer));
    ConfigurationLoaderParams options;
    options.landmarkFile = landmarkFile;
    options.cacheDir = dir + "/cache";
    options.baseUrlPrefix = "http://127.0.0.1:1/base";
    return std::make_shared<ConfigurationData>(1, options, app, nullptr,
                                               std::make_shared<LayerConfiguration>(std::move(infos)), nullptr,
                                               std::make_shared<SettingConfiguration>(), std::make_shared<Environment>(options));
  }

  // Enqueues a request and waits for its callback; null when none came in 10 s.
  std::shared_ptr<ModelDataRequest> request(const std::string& id, int32_t textureIndex = 0) {
    auto r = std::make_shared<ModelDataRequest>();
    r->id = id;
    r->textureIndex = textureIndex;
    auto done = std::make_shared<std::promise<void>>();
    r->onDone = [done] { done->set_value(); };
    manager->enqueue(r);
    if (done->get_future().wait_for(std::chrono::seconds(10)) != std::future_status::ready) return nullptr;
    return r;
  }

  std::string dir;
  std::unique_ptr<ModelDataManager> manager = std::make_unique<ModelDataManager>();
};

TEST_F(ModelManagerTest, DatabaseModeCachesTwentyModelsByIdAndVariant) {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> rows;
  for (int i = 0; i < 21; ++i) rows.emplace_back("m" + std::to_string(i), boxBlob(4, 3, {BlobTexture(), BlobTexture()}));
  rows.emplace_back("bad", std::vector<uint8_t>(11, 1));
  writeDatabase(rows);
  ASSERT_TRUE(manager->initialize(configuration(dir + "/models.db", "")));
  EXPECT_TRUE(manager->hasQueue());
  EXPECT_FALSE(manager->isDownloadMode());

  auto first = request("m0");
  ASSERT_TRUE(first);
  ASSERT_TRUE(first->result);
  auto again = request("m0");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->result, first->result);  // a hit: the same model object
  auto variant = request("m0", 1);
  ASSERT_TRUE(variant && variant->result);
  EXPECT_NE(variant->result, first->result);
  EXPECT_EQ(manager->memoryCacheSize(), 2u);

  // Missing and malformed models: a null result, the callback still comes, nothing cached.
  for (const char* id : {"absent", "bad", ""}) {
    auto failed = request(id);
    ASSERT_TRUE(failed) << id;
    EXPECT_FALSE(failed->result) << id;
  }
  EXPECT_EQ(manager->memoryCacheSize(), 2u);

  // Twenty more distinct keys push (m0, 1) and (m0, 0) out, least recently used first.
  for (int i = 1; i < 21; ++i) ASSERT_TRUE(request("m" + std::to_string(i))->result);
  EXPECT_EQ(manager->memoryCacheSize(), 20u);
  removeRow("m0");
  EXPECT_FALSE(request("m0")->result) << "m0 was evicted and read from the database again";
  removeRow("m20");
  EXPECT_TRUE(request("m20")->result) << "m20 is still cached";

  // A request cancelled before the worker takes it gets no callback; the
  // next request's answer shows the worker went past it.
  auto cancelled = std::make_shared<ModelDataRequest>();
  cancelled->id = "m5";
  bool called = false;
  cancelled->onDone = [&called] { called = true; };
  cancelled->cancelled = true;
  manager->enqueue(cancelled);
  ASSERT_TRUE(request("m6"));
  EXPECT_FALSE(called);
  EXPECT_FALSE(cancelled->result);
}

TEST_F(ModelManagerTest, InactiveWithoutDatabaseOrPrefixAndAnUnopenableDatabase) {
  EXPECT_FALSE(manager->initialize(configuration("", "")));
  EXPECT_FALSE(manager->initialize(configuration("", "models", false)));  // no type-5 layer
  EXPECT_FALSE(manager->hasQueue());
  auto r = std::make_shared<ModelDataRequest>();
  bool called = false;
  r->onDone = [&called] { called = true; };
  manager->enqueue(r);
  EXPECT_FALSE(called);
  manager->setMaxCacheSize(10);  // nothing to set

  LogCapture log;
  EXPECT_FALSE(manager->initialize(configuration(dir + "/none/models.db", "")));
  EXPECT_TRUE(log.contains("Model disk cache open Fail !!![" + dir + "/none/models.db]"));
  EXPECT_FALSE(manager->hasQueue());

  // The packaged database is never written.
  ModelEtc2DiskCache cache;
  EXPECT_FALSE(cache.initialize(dir + "/models.db", false));
  log.clear();
  EXPECT_EQ(cache.insertModelData(), 0);
  EXPECT_TRUE(log.contains("insertModelData"));
}

TEST_F(ModelManagerTest, DownloadModeFetchesEncodedIdsAndCachesOnlyGoodModels) {
  const std::vector<uint8_t> good = boxBlob(10, 20);
  const std::string body(good.begin(), good.end());
  LocalHttpServer server([&body](const ReceivedRequest& r) {
    ScriptedResponse s;
    s.headers = {{"Cache-Control", "max-age=3600"}};
    if (r.path == "/models/tower%201") {
      s.body = body;
    } else if (r.path == "/models/cut") {
      s.body = body;
      s.sendOnlyBodyBytes = body.size() / 2;
    } else if (r.path == "/models/junk") {
      s.body = "not a model";
    } else {
      s.status = 404;
      s.body = "missing";
    }
    return s;
  });
  ASSERT_TRUE(manager->initialize(configuration("", server.url("/models"), true, "600")));
  EXPECT_TRUE(manager->isDownloadMode());
  EXPECT_EQ(manager->getUrlBase(), server.url("/models"));
  EXPECT_EQ(manager->getMaxAge(), 600);

  auto tower = request("tower 1");
  ASSERT_TRUE(tower);
  ASSERT_TRUE(tower->result);
  EXPECT_EQ(tower->result->positions.size(), 8u);
  EXPECT_EQ(request("tower 1")->result, tower->result);  // from the memory cache
  EXPECT_EQ(server.requestCount(), 1);

  // A 404, a truncated body and bytes that are no model: null results, nothing cached.
  for (const char* id : {"gone", "cut", "junk"}) {
    auto failed = request(id);
    ASSERT_TRUE(failed) << id;
    EXPECT_FALSE(failed->result) << id;
  }
  EXPECT_EQ(manager->memoryCacheSize(), 1u);

  // Ids that would leave the model folder are refused before any transfer.
  const int before = server.requestCount();
  LogCapture log;
  for (const char* id : {"../secret", "a/b", "x\ny", ".."}) {
    auto refused = request(id);
    ASSERT_TRUE(refused) << id;
    EXPECT_FALSE(refused->result) << id;
  }
  EXPECT_EQ(server.requestCount(), before);
  EXPECT_TRUE(log.contains("refused model id"));

  // After a restart the memory cache is empty and the HTTP cache answers.
  manager->finalize();
  EXPECT_FALSE(manager->hasQueue());
  ASSERT_TRUE(manager->initialize(configuration("", server.url("/models"))));
  EXPECT_EQ(manager->memoryCacheSize(), 0u);
  auto cached = request("tower 1");
  ASSERT_TRUE(cached && cached->result);
  EXPECT_EQ(server.requestCount(), before);
  EXPECT_EQ(manager->getMaxAge(), -1);
}

// A body the network cut short arrives as a complete 200 (no Content-Length,
// then the connection closes). The stump does not parse, so its cache entry
// goes: the next request asks without validators and gets the whole model.
TEST_F(ModelManagerTest, ModelCutByTheNetworkIsFetchedWholeNextTime) {
  const std::vector<uint8_t> good = boxBlob(10, 20);
  const std::string body(good.begin(), good.end());
  std::mutex mutex;
  std::vector<std::string> validators;
  LocalHttpServer server([&](const ReceivedRequest& r) {
    std::lock_guard<std::mutex> lock(mutex);
    ScriptedResponse s;
    s.headers = {{"ETag", "\"v1\""}};
    validators.push_back(r.header("If-None-Match"));
    if (!validators.back().empty()) {
      s.status = 304;
    } else {
      s.body = body;
      s.contentLength = false;
      if (validators.size() == 1) s.sendOnlyBodyBytes = body.size() / 2;
    }
    return s;
  });
  ASSERT_TRUE(manager->initialize(configuration("", server.url("/models"))));
  auto cut = request("cut");
  ASSERT_TRUE(cut);
  EXPECT_FALSE(cut->result);
  auto whole = request("cut");
  ASSERT_TRUE(whole);
  ASSERT_TRUE(whole->result);
  EXPECT_EQ(whole->result->positions.size(), 8u);
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(validators, (std::vector<std::string>{"", ""}));
}

// A stale cached model is asked for again and the reply is cut short (no
// Content-Length, the connection closes): the stump is not stored, and the
// cached copy stays as it was.
TEST_F(ModelManagerTest, CutReplyLeavesTheCachedModel) {
  const std::vector<uint8_t> good = boxBlob(10, 20);
  const std::string body(good.begin(), good.end());
  LocalHttpServer server([&body](const ReceivedRequest& r) {
    ScriptedResponse s;
    s.body = body;
    s.contentLength = false;
    // No freshness: every request revalidates, and the second reply is cut.
    const bool revalidating = !r.header("If-None-Match").empty();
    s.headers = {{"ETag", revalidating ? "\"v2\"" : "\"v1\""}};
    if (revalidating) s.sendOnlyBodyBytes = body.size() / 2;
    return s;
  });
  ASSERT_TRUE(manager->initialize(configuration("", server.url("/models"))));
  auto first = request("tower");
  ASSERT_TRUE(first && first->result);
  manager->finalize();
  ASSERT_TRUE(manager->initialize(configuration("", server.url("/models"))));
  auto cut = request("tower");
  ASSERT_TRUE(cut);
  EXPECT_FALSE(cut->result);
  EXPECT_EQ(server.requestCount(), 2);
  manager->finalize();

  http::DiskCacheStore store(dir + "/cache/resource/cache.db", 0);
  auto kept = store.get(server.url("/models") + "/tower");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->etag, "\"v1\"");
  EXPECT_EQ(kept->data, good);
}

// The model HTTP cache is checked by the dispatcher thread's first use, not by
// the thread that starts the manager.
TEST_F(ModelManagerTest, HttpCacheIsCheckedOffTheStartingThread) {
  const std::vector<uint8_t> good = boxBlob(10, 20);
  LocalHttpServer server([&good](const ReceivedRequest&) {
    ScriptedResponse s;
    s.body.assign(good.begin(), good.end());
    return s;
  });
  SqlCheckGate gate(std::chrono::seconds(5));
  ASSERT_TRUE(manager->initialize(configuration("", server.url("/models"))));
  EXPECT_FALSE(gate.ranOn(std::this_thread::get_id()));
  gate.open();
  auto tower = request("tower");
  ASSERT_TRUE(tower && tower->result);
  EXPECT_FALSE(gate.threads().empty());
  EXPECT_FALSE(gate.ranOn(std::this_thread::get_id()));
}

TEST(ModelHttpRequestIds, EncodingAndRefusal) {
  EXPECT_EQ(ModelHttpRequest::encodePathSegment("abc-1_2.3~"), "abc-1_2.3~");
  EXPECT_EQ(ModelHttpRequest::encodePathSegment("a b?c#d%"), "a%20b%3Fc%23d%25");
  EXPECT_EQ(ModelHttpRequest::encodePathSegment("\xea\xb0\x80"), "%EA%B0%80");
  for (const char* bad : {"", ".", "..", "../x", "x/..", "a/b", "a\\b", "a\x01", "a\x7f"})
    EXPECT_FALSE(ModelHttpRequest::isValidModelId(bad)) << bad;
  for (const char* ok : {"m1", "tower 1", "a.b", "\xea\xb0\x80"}) EXPECT_TRUE(ModelHttpRequest::isValidModelId(ok)) << ok;
}

}  // namespace
}  // namespace qel::test
