/*
 * Runs whole configuration loads against a scripted server and a scratch directory, then checks
 * what they leave behind: the listener's verdict, the stored files and the requests the server
 * counted. A typical test fills the directory with one online load, changes a file, a flag or a
 * server reply, and loads again with a new loader, so that only the disk and the server carry
 * state from one load to the next. The two cancel tests run the load on an executor instead and
 * slow the reply down to catch it in mid-transfer. The URL and error-code functions are also
 * called directly, without a server.
 */
#include "MCL/ConfigurationLoader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <string>
#include <thread>

#include "MCL/ConfigTestUtil.h"
#include "MCL/loader/LoaderTestPackage.h"
#include "MCL/parser/ApplicationConfiguration.h"
#include "MCL/parser/ConfigurationData.h"
#include "MCL/parser/LayerConfiguration.h"
#include "MCL/parser/ResourceConfiguration.h"
#include "MCL/parser/SettingConfiguration.h"
#include "MCL/util/Environment.h"
#include "MCL/util/SerialTaskExecutor.h"
#include "MapEngine/MapViewEngine/StyleConfiguration.h"
#include "base/FileSystem.h"
#include "support/LogCapture.h"

namespace qel {
namespace {

using test::ClockPump;
using test::LogCapture;
using test::PackageServer;
using test::readFile;
using test::RecordingListener;
using test::ScratchDir;
using test::ScriptedResponse;
using test::writeFile;

// The test framework builds a new fixture for each test, so each starts with an empty directory
// and a server that has counted no requests.
class ConfigurationLoaderTest : public ::testing::Test {
 protected:
  // kLoaderStylesByLoader is always added to the flags asked for. The root directory ends in a
  // slash here, while the error-code test passes one without, so both spellings are exercised.
  ConfigurationLoaderParams options(uint32_t flags = 0) const {
    ConfigurationLoaderParams o;
    o.configUrl = server_.configUrl();
    o.rootDir = dir_.path() + "/";
    o.cacheDir = dir_ / "cache";
    o.flags = kLoaderStylesByLoader | flags;
    return o;
  }

  // Runs one load on this thread; returns the listener's lines.
  std::vector<std::string> load(const ConfigurationLoaderParams& o,
                                std::shared_ptr<ConfigurationData>* out = nullptr) {
    // The loader lives for this call only. A later call in the same test sees earlier results
    // solely through the files under dir_.
    ConfigurationLoader loader(7, o);
    auto listener = std::make_shared<RecordingListener>();
    loader->setListener(listener);
    loader->run();
    if (out) *out = listener->data();
    return listener->verdicts();
  }

  // The directory comes from Environment, given the same options as the loads, so the tests do not
  // repeat the directory layout.
  std::string configDir(int kind) const { return Environment(options()).getConfigurationDirectory(kind); }
  std::string appConf() const { return configDir(Environment::kApplicationDir) + "/application.conf"; }
  // The 3 and the 20 are the layer's id and version; a new version therefore gets a new file name.
  std::string layerFile() const { return configDir(Environment::kLayerDir) + "/layer_3_000000000_20.conf"; }

  ScratchDir dir_;
  PackageServer server_;
};

TEST_F(ConfigurationLoaderTest, OnlineLoadStoresDocumentsAndBuildsTheConfiguration) {
  ConfigurationLoader loader(7, options());
  auto listener = std::make_shared<RecordingListener>();
  loader->setListener(listener);
  loader->run();
  // Asserted rather than expected, since the checks below dereference the data that only a
  // successful load delivers.
  ASSERT_EQ(listener->verdicts(), std::vector<std::string>{"success"});
  auto data = listener->data();
  ASSERT_TRUE(data);
  // The listener and the loader must hand out the same object, not two equal ones.
  EXPECT_EQ(data, loader->getConfigurationData());
  EXPECT_EQ(data->getId(), 7u);
  EXPECT_EQ(data->getApplicationConfiguration()->getVersion(), "12");
  EXPECT_EQ(data->getLayerConfiguration()->getLayerCount(), 1u);
  ASSERT_TRUE(data->getStyleConfiguration());
  EXPECT_TRUE(data->getStyleConfiguration()->isLoaded());
  EXPECT_NE(data->getStyleConfiguration()->findMapStyle("day", "map"), nullptr);
  EXPECT_NE(data->getSettingConfiguration()->findSetting("MAP_LEVEL_CONFIG"), nullptr);
  auto fonts = data->getResourceConfiguration()->findPackage("FONTS");
  ASSERT_TRUE(fonts);
  EXPECT_FALSE(fonts->findItem("VRLFONT")->isAvailable());  // package files come with the resource loader
  EXPECT_TRUE(data->getResourceConfiguration()->findPackage("ICONS"));

  // Every document is stored under its local file name; each download was reported.
  EXPECT_TRUE(fileExists(appConf().c_str()));
  EXPECT_EQ(readFile(layerFile()), R"({"id":3,"map":{"version":"20"}})");
  for (const auto& [kind, name] : std::vector<std::pair<int, std::string>>{
           {Environment::kResourceConfigDir, "resource_6_000000000_1.conf"},
           {Environment::kResourceConfigDir, "resource_5_000000000_2.conf"},
           {Environment::kStyleDir, "style_day_000000000_1.conf"},
           {Environment::kSettingDir, "setting_MAP_LEVEL_CONFIG_000000000_1.conf"}}) {
    EXPECT_TRUE(fileExists((configDir(kind) + "/" + name).c_str())) << name;
  }
  int downloads = 0;
  // rfind with start position 0 can match only at the beginning, so this is a prefix test; its
  // result adds 0 or 1.
  for (const auto& e : listener->events()) downloads += e.rfind("download /", 0) == 0;
  // Six is the application configuration, one layer, two resource documents, one style and one
  // setting.
  EXPECT_EQ(downloads, 6);
  EXPECT_EQ(server_.requestCount(), 6);

  // A second online load fetches only the application configuration.
  ASSERT_EQ(load(options()), std::vector<std::string>{"success"});
  EXPECT_EQ(server_.requestCount(), 7);
  EXPECT_EQ(server_.paths().back(), PackageServer::kConfigPath);
}

TEST_F(ConfigurationLoaderTest, DocumentUrlsCarryTheItemVersion) {
  ASSERT_EQ(load(options()), std::vector<std::string>{"success"});
  auto paths = server_.paths();
  // The sort leaves out the first entry: the application configuration must be requested first,
  // while the documents it names may follow in any order.
  std::sort(paths.begin() + 1, paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{PackageServer::kConfigPath, "/doc/layer3.20", "/doc/res_fonts.1",
                                             "/doc/res_icons.2", "/doc/set_level.1", "/doc/style_day.1"}));
}

TEST_F(ConfigurationLoaderTest, ItemsSharingALocalFileNameCauseOneDownload) {
  const std::string doc = server_.url("/doc/");
  // Both layers have id 3 and version 20, hence one local file name, but different addresses. The
  // raw strings are broken up to splice in the address of this test's server.
  server_.setBody(PackageServer::kConfigPath,
                  R"({"version":"12","layers":[{"id":3,"version":"20","uri":")" + doc + R"(layer3"},)"
                  R"({"id":3,"version":"20","uri":")" + doc + R"(other"}],)"
                  R"("styles":[{"id":"day","code":"MAIN","types":["map"],"version":"1","uri":")" + doc +
                      R"(style_day"}]})");
  ASSERT_EQ(load(options()), std::vector<std::string>{"success"});
  const auto paths = server_.paths();
  EXPECT_EQ(std::count(paths.begin(), paths.end(), "/doc/layer3.20"), 1);
  EXPECT_EQ(std::count(paths.begin(), paths.end(), "/doc/other.20"), 0);
  // The three are the application configuration, the first of the two layers and the style.
  EXPECT_EQ(paths.size(), 3u);
}

TEST_F(ConfigurationLoaderTest, OfflineLoadReadsStoredCopiesOnly) {
  ASSERT_EQ(load(options()), std::vector<std::string>{"success"});
  // The online load above filled the directory. An unchanged count after the offline load shows
  // that nothing was requested.
  const int before = server_.requestCount();
  std::shared_ptr<ConfigurationData> data;
  ASSERT_EQ(load(options(kLoaderOffline), &data), std::vector<std::string>{"success"});
  EXPECT_EQ(server_.requestCount(), before);
  ASSERT_TRUE(data);
  EXPECT_EQ(data->getLayerConfiguration()->getLayerCount(), 1u);
  EXPECT_NE(data->getSettingConfiguration()->findSetting("MAP_LEVEL_CONFIG"), nullptr);
}

TEST_F(ConfigurationLoaderTest, OfflineWithMissingDocuments) {
  {
    LogCapture cap(true);
    // Nothing is stored yet, so the application configuration itself is absent, which gives 102
    // and not one of the document codes tested below.
    EXPECT_EQ(load(options(kLoaderOffline)), std::vector<std::string>{"error 102"});
    EXPECT_FALSE(cap.containsTag("ConfigurationLoader", ""));
  }
  ASSERT_EQ(load(options()), std::vector<std::string>{"success"});
  struct Case {
    int kind;
    std::string file;
    std::string error;
    const char* message;
  } cases[] = {
      {Environment::kLayerDir, "layer_3_000000000_20.conf", "error 200", "layer config files are missing!"},
      {Environment::kResourceConfigDir, "resource_5_000000000_2.conf", "error 300",
       "resource config files are missing!"},
      {Environment::kStyleDir, "style_day_000000000_1.conf", "error 400", "style config files are missing!"},
      {Environment::kSettingDir, "setting_MAP_LEVEL_CONFIG_000000000_1.conf", "error 1000",
       "setting files are missing!"},
  };
  // Each round removes one document, expects the code and message of its kind, and writes the
  // saved bytes back, so that the next round again misses exactly one.
  for (const auto& c : cases) {
    const std::string path = configDir(c.kind) + "/" + c.file;
    const std::string saved = readFile(path);
    ASSERT_TRUE(removeFile(path.c_str()));
    // Created inside the loop so that a message from an earlier round cannot satisfy this round's
    // check.
    LogCapture cap(true);
    EXPECT_EQ(load(options(kLoaderOffline)), std::vector<std::string>{c.error}) << c.file;
    EXPECT_TRUE(cap.containsTag("ConfigurationLoader", std::string("offline mode. ") + c.message)) << c.file;
    writeFile(path, saved);
  }
  // A directory in place of a document does not count as the document.
  const std::string saved = readFile(layerFile());
  // A directory passes a plain existence test, so the loader has to tell it from a file to give
  // the same error as for a missing document.
  ASSERT_TRUE(removeFile(layerFile().c_str()));
  ASSERT_TRUE(makeDirectory(layerFile().c_str()));
  EXPECT_EQ(load(options(kLoaderOffline)), std::vector<std::string>{"error 200"});
  ASSERT_TRUE(removeDirectory(layerFile().c_str()));
  writeFile(layerFile(), saved);
  // Shows that the restored directory is complete again, so the errors above came from the single
  // missing document.
  EXPECT_EQ(load(options(kLoaderOffline)), std::vector<std::string>{"success"});
}

TEST_F(ConfigurationLoaderTest, ErrorCodesOfTheTable) {
  ClockPump pump;  // retried transfers wait on the engine clock
  ScriptedResponse status404, status503, badJson, dropped, emptyBody;
  // Each reply departs from the default in one respect; emptyBody is the default reply itself,
  // with no body set.
  status404.status = 404;
  status503.status = 503;
  badJson.body = "{\"layers\": [";
  dropped.dropWithoutReply = true;
  struct Case {
    const char* name;
    std::string path;
    ScriptedResponse response;
    std::string error;
  } cases[] = {
      {"application 404", PackageServer::kConfigPath, status404, "error 100"},
      {"application 503", PackageServer::kConfigPath, status503, "error 101"},
      {"application not JSON", PackageServer::kConfigPath, badJson, "error 102"},
      {"application empty", PackageServer::kConfigPath, emptyBody, "error 102"},
      {"application dropped", PackageServer::kConfigPath, dropped, "error 109"},
      {"layer 404", "/doc/layer3.20", status404, "error 200"},
      {"layer 503", "/doc/layer3.20", status503, "error 201"},
      {"layer not JSON", "/doc/layer3.20", badJson, "error 202"},
      {"resource 404", "/doc/res_icons.2", status404, "error 300"},
      {"resource 503", "/doc/res_fonts.1", status503, "error 301"},
      {"resource not JSON", "/doc/res_icons.2", badJson, "error 302"},
      {"style 404", "/doc/style_day.1", status404, "error 400"},
      {"style not JSON", "/doc/style_day.1", badJson, "error 402"},
      {"setting 404", "/doc/set_level.1", status404, "error 1000"},
      {"setting dropped", "/doc/set_level.1", dropped, "error 1000"},
  };
  // Each case needs its own directory and server: a document stored by an earlier case would not
  // be fetched again, and the scripted reply would never be reached.
  for (const auto& c : cases) {
    ScratchDir root;
    PackageServer server;
    server.set(c.path, c.response);
    ConfigurationLoaderParams o;
    o.configUrl = server.configUrl();
    o.rootDir = root.path();
    o.flags = kLoaderStylesByLoader;
    EXPECT_EQ(load(o), std::vector<std::string>{c.error}) << c.name;
  }
  // Nothing listens on the configuration server's port.
  ConfigurationLoaderParams o = options();
  // A connection that cannot be made gives 104, told apart from one that is accepted and dropped
  // without a reply, which gives 109 above.
  o.configUrl = "http://127.0.0.1:" + std::to_string(test::findClosedPort()) + "/application.conf";
  EXPECT_EQ(load(o), std::vector<std::string>{"error 104"});
}

TEST_F(ConfigurationLoaderTest, UnparsableDocumentsAreDeletedUnlessKept) {
  ScriptedResponse badJson;
  badJson.body = "[1,";
  server_.set("/doc/layer3.20", badJson);
  // The verdict is the same with and without the flag; it decides only whether the broken file
  // stays on disk.
  ASSERT_EQ(load(options(kLoaderKeepBrokenDocuments)), std::vector<std::string>{"error 202"});
  EXPECT_TRUE(fileExists(layerFile().c_str()));
  ASSERT_EQ(load(options()), std::vector<std::string>{"error 202"});
  EXPECT_FALSE(fileExists(layerFile().c_str()));
  // Documents that arrived before stay and are not fetched again.
  server_.setBody("/doc/layer3.20", R"({"id":3,"map":{"version":"20"}})");
  const int before = server_.requestCount();
  ASSERT_EQ(load(options()), std::vector<std::string>{"success"});
  // One request is for the application configuration and one for the deleted layer. The other four
  // documents arrived during the failed loads and are reused.
  EXPECT_EQ(server_.requestCount(), before + 2);
}

TEST_F(ConfigurationLoaderTest, SignatureCompanion) {
  // Filled by the verifier through a reference, so it must outlive the options that hold the
  // verifier.
  std::string seen;
  auto verifier = [&seen](const uint8_t* config, size_t length, const uint8_t* sig, size_t sigLength) {
    seen.assign(reinterpret_cast<const char*>(config), length);
    return std::string(reinterpret_cast<const char*>(sig), sigLength) == "good";
  };
  // An accepted document becomes the stored copy.
  server_.setBody(std::string(PackageServer::kConfigPath) + ".sig", "good");
  auto o = options(kLoaderVerifySignature);
  o.verifier = verifier;
  ASSERT_EQ(load(o), std::vector<std::string>{"success"});
  const std::string stored = readFile(appConf());
  // The verifier must be given the very bytes that end up stored, or the check would say nothing
  // about the stored copy.
  EXPECT_EQ(seen, stored);
  // The signature is the second request, straight after the document it covers and before any
  // document that one names.
  EXPECT_EQ(server_.paths()[1], std::string(PackageServer::kConfigPath) + ".sig");

  // A new document with a rejected, missing or unchecked signature never replaces it.
  server_.setBody(PackageServer::kConfigPath, R"({"version":"13","layers":[{"id":1}],"styles":[{"id":"x"}]})");
  struct Case {
    const char* name;
    const char* signature;  // null: no companion on the server
    bool withVerifier;
  } cases[] = {{"rejected", "bad", true}, {"missing", nullptr, true}, {"no verifier", "good", false}};
  for (const auto& c : cases) {
    // The new document's version, 13, does not match the end of the URL, so the companion's name
    // carries it; the signatureUrl checks below show both forms.
    const std::string sigPath = std::string(PackageServer::kConfigPath) + ".M.13.sig";
    if (c.signature) {
      server_.setBody(sigPath, c.signature);
    } else {
      // The round before has put a companion at this path, and it must go for this round to find
      // none.
      server_.remove(sigPath);
    }
    auto oc = options(kLoaderVerifySignature);
    // With the flag set but no verifier the load must fail even though the signature reads "good":
    // a check that cannot be made counts as a failed one.
    if (c.withVerifier) oc.verifier = verifier;
    const int before = server_.requestCount();
    EXPECT_EQ(load(oc), std::vector<std::string>{"error 102"}) << c.name;
    // Two requests, the configuration and its companion: the load ends before it asks for any
    // layer, style or other document.
    EXPECT_EQ(server_.requestCount(), before + 2) << c.name;  // the companion was fetched
    EXPECT_EQ(readFile(appConf()), stored) << c.name;
    EXPECT_FALSE(fileExists((appConf() + ".unverified").c_str())) << c.name;
  }
  // Offline, the stored copy is read without a check.
  auto offline = options(kLoaderVerifySignature | kLoaderOffline);
  EXPECT_EQ(load(offline), std::vector<std::string>{"success"});
}

TEST(ConfigurationLoaderCodes, SignatureUrlAndErrorCodes) {
  // A URL that already ends in the version only gets ".sig"; otherwise ".M." and the version go in
  // between. In the third line the URL is shorter than the version, so a comparison of endings has
  // to mind the lengths. An empty version adds nothing.
  EXPECT_EQ(signatureUrl("http://h/app.conf.12", "12"), "http://h/app.conf.12.sig");
  EXPECT_EQ(signatureUrl("http://h/app.conf.12", "13"), "http://h/app.conf.12.M.13.sig");
  EXPECT_EQ(signatureUrl("12", "112"), "12.M.112.sig");
  EXPECT_EQ(signatureUrl("http://h/app.conf", ""), "http://h/app.conf.sig");

  // For kinds 0 to 3 the result is (kind + 1) * 100 plus an offset: 0 for codes 400 to 499, 1 for
  // 500 to 599, 3 to 8 for the listed small codes and 9 for the rest. Kind 1 with code 28 gives
  // 200 + 6 = 206; kind 3 with code 600 gives 400 + 9 = 409. Other kinds, negative ones included,
  // give 1000 whatever the code.
  struct Case {
    int32_t kind, code, expected;
  } cases[] = {{0, 400, 100}, {0, 499, 100}, {0, 500, 101}, {0, 599, 101}, {0, 6, 103},   {0, 7, 104},
               {0, 23, 105},  {0, 28, 106},  {0, 55, 107},  {0, 56, 108},  {0, 0, 109},   {0, 302, 109},
               {1, 404, 200}, {1, 503, 201}, {1, 28, 206},  {2, 7, 304},   {3, 52, 409},  {3, 600, 409},
               {4, 404, 1000}, {4, 0, 1000}, {5, 404, 1000}, {-1, 404, 1000}};
  for (const auto& c : cases) {
    EXPECT_EQ(loaderErrorCode(c.kind, c.code), c.expected) << c.kind << "/" << c.code;
  }
}

TEST_F(ConfigurationLoaderTest, StylesWithoutFilesAndDeferredCleanUp) {
  std::shared_ptr<ConfigurationData> data;
  ASSERT_EQ(load(options(kLoaderStylesWithoutFiles), &data), std::vector<std::string>{"success"});
  // The style configuration object exists but is empty, so callers have to ask isLoaded and not
  // just test the pointer.
  ASSERT_TRUE(data->getStyleConfiguration());
  EXPECT_FALSE(data->getStyleConfiguration()->isLoaded());
  EXPECT_TRUE(data->getStyleConfiguration()->getMapStyles().empty());

  // A stale document survives a load with deferred clean-up until commit.
  const std::string stale = configDir(Environment::kLayerDir) + "/layer_3_000000000_19.conf";
  writeFile(stale, "{}");
  ASSERT_EQ(load(options(kLoaderDeferCleanUp), &data), std::vector<std::string>{"success"});
  EXPECT_TRUE(fileExists(stale.c_str()));
  EXPECT_TRUE(data->commit());
  EXPECT_FALSE(fileExists(stale.c_str()));
}

TEST_F(ConfigurationLoaderTest, PackageScanMarksPresentFiles) {
  ASSERT_EQ(load(options()), std::vector<std::string>{"success"});
  // Package directories start with the package's id: 6 is the fonts package and 5 the icons
  // package, as in the names of their stored documents.
  const std::string fontsDir = configDir(Environment::kResourceRootDir) + "/6_000000000";
  const std::string iconsDir = configDir(Environment::kResourceRootDir) + "/5_000000000";
  writeFile(fontsDir + "/VRLFONT.1", PackageServer::kFontBytes);
  writeFile(iconsDir + "/ICONS.2", "short");    // the bundle's size is 64
  writeFile(iconsDir + "/ICONS.1", "older");    // an older file of the bundle
  writeFile(iconsDir + "/ICONS.2.part", "x");   // a download that did not finish
  LogCapture cap(true);
  std::shared_ptr<ConfigurationData> data;
  // The load is offline, so availability can come only from the files written above. With clean-up
  // deferred and no commit made, the scan's result is judged apart from any removal.
  ASSERT_EQ(load(options(kLoaderOffline | kLoaderDeferCleanUp), &data), std::vector<std::string>{"success"});
  auto resources = data->getResourceConfiguration();
  auto font = resources->findPackage("FONTS")->findItem("VRLFONT");
  EXPECT_TRUE(font->isAvailable());
  EXPECT_FALSE(font->isUpdated());
  EXPECT_TRUE(resources->findPackage("FONTS")->isReady());
  auto bundle = resources->findPackage("ICONS")->getResources().front();
  // The file has the right name and version but 5 bytes instead of 64, so it must not count as
  // present; the name alone is not enough.
  EXPECT_FALSE(bundle->isAvailable());
  EXPECT_TRUE(bundle->isUpdated());
  EXPECT_TRUE(cap.containsTag("ConfigurationLoader", "ICONS.2 size mismatch."));
}

TEST_F(ConfigurationLoaderTest, BrokenPackagesAreRemovedUnlessKept) {
  ASSERT_EQ(load(options()), std::vector<std::string>{"success"});
  const std::string fontsDir = configDir(Environment::kResourceRootDir) + "/6_000000000";
  // The casts give the list one element type. The files are written anew in each round because the
  // round without the flag removes them.
  for (uint32_t flags : {uint32_t(kLoaderKeepBrokenPackages), uint32_t(0)}) {
    writeFile(fontsDir + "/VRLFONT.1", PackageServer::kFontBytes);
    writeFile(fontsDir + "/.broken", "");
    std::shared_ptr<ConfigurationData> data;
    ASSERT_EQ(load(options(kLoaderOffline | flags), &data), std::vector<std::string>{"success"});
    // The file on disk and the item's availability must agree: a package that was removed may not
    // still be reported as available.
    const bool kept = flags != 0;
    EXPECT_EQ(fileExists((fontsDir + "/VRLFONT.1").c_str()), kept);
    EXPECT_EQ(data->getResourceConfiguration()->findPackage("FONTS")->findItem("VRLFONT")->isAvailable(), kept);
  }
}

// The configuration server answers slowly; a cancel through the executor
// returns only after the load has reported its end.
TEST_F(ConfigurationLoaderTest, CancelBlocksUntilTheLoadEnded) {
  ScriptedResponse slow;
  // The body is 4002 bytes sent 10 at a time with 50 ms between chunks, about 20 seconds in all. A
  // cancel that merely waited for the transfer would miss the 3-second limit below.
  slow.body = std::string(4000, ' ') + "{}";
  slow.chunkBytes = 10;
  slow.chunkDelayMs = 50;
  server_.set(PackageServer::kConfigPath, slow);
  SerialTaskExecutor executor;
  executor.start();
  ConfigurationLoader loader(1, options());
  auto listener = std::make_shared<RecordingListener>();
  loader->setListener(listener);
  executor.post(loader.getImpl());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (server_.requestCount() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Makes sure the load has reached the server, so that the cancel interrupts a running transfer
  // and not a task still in the queue.
  ASSERT_EQ(server_.requestCount(), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto start = std::chrono::steady_clock::now();
  executor.cancel(loader->getId());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  // Read straight after cancel returned, without waiting: the verdict is already there only if
  // cancel blocked until the load had reported.
  EXPECT_EQ(listener->verdicts(), std::vector<std::string>{"error 109"});
  EXPECT_FALSE(fileExists(appConf().c_str()));
  // Cancelling again, or running again, does nothing.
  executor.cancel(loader->getId());
  // The list of verdicts must stay at one entry, so a loader that has ended neither starts over
  // nor reports twice.
  loader->run();
  EXPECT_EQ(listener->verdicts(), std::vector<std::string>{"error 109"});
}

// A listener that posts the next load while a cancel of its own load waits
// must not deadlock the executor.
TEST_F(ConfigurationLoaderTest, ListenerMayPostWhileItsLoadIsCancelled) {
  ScriptedResponse slow;
  slow.body = std::string(4000, ' ') + "{}";
  slow.chunkBytes = 10;
  slow.chunkDelayMs = 50;
  server_.set(PackageServer::kConfigPath, slow);
  SerialTaskExecutor executor;
  executor.start();

  // Posts the next task from inside the error callback, while the test's thread is still waiting
  // in cancel. If cancel kept the lock that post needs during that wait, neither side could go on.
  struct PostingListener : RecordingListener {
    SerialTaskExecutor* executor = nullptr;
    std::shared_ptr<ExecutionTask> next;
    void loaderError(int32_t code) override {
      RecordingListener::loaderError(code);
      executor->post(next);
    }
  };
  ConfigurationLoader first(1, options());
  // Offline, so this load does not depend on the slow server and ends by itself.
  ConfigurationLoader second(2, options(kLoaderOffline));
  auto listener = std::make_shared<PostingListener>();
  listener->executor = &executor;
  listener->next = second.getImpl();
  auto secondListener = std::make_shared<RecordingListener>();
  first->setListener(listener);
  second->setListener(secondListener);
  executor.post(first.getImpl());
  // Both waiting loops share this deadline, so together they wait about 10 seconds at most. When
  // it passes, the checks fail instead of the test hanging.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (server_.requestCount() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  executor.cancel(first->getId());
  EXPECT_EQ(listener->verdicts(), std::vector<std::string>{"error 109"});
  // The cancel covers only the first load. The second runs on the executor afterwards, so its
  // verdict has to be polled for.
  while (secondListener->verdicts().empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(secondListener->verdicts(), std::vector<std::string>{"error 102"});  // offline, nothing stored
}

}  // namespace
}  // namespace qel
