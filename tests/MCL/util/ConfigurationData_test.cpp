/*
 * Writes a small configuration tree to a scratch directory, parses it into a ConfigurationData and
 * checks what that object reports and what it does to the files. For the fixture tests, load()
 * writes the layer, resource and setting files, runs the parsers on them and passes the results to
 * the constructor. Each call adds files and deletes none, so loading version 19 and then 20 leaves
 * a superseded layer file for cleanUp() or commit() to remove. Broken-package markers are tested
 * through both ConfigurationData and ConfigurationUtil.
 */
#include "MCL/parser/ConfigurationData.h"

#include <gtest/gtest.h>

#include <string>

#include "MCL/ConfigTestUtil.h"
#include "MCL/parser/ApplicationConfiguration.h"
#include "MCL/parser/LayerConfiguration.h"
#include "MCL/parser/ResourceConfiguration.h"
#include "MCL/parser/SettingConfiguration.h"
#include "MCL/util/ConfigurationUtil.h"
#include "MCL/util/Environment.h"
#include "support/LogCapture.h"

namespace qel {
namespace {

using test::isDirectory;
using test::LogCapture;
using test::readFile;
using test::ScratchDir;
using test::writeFile;

// A configuration tree on disk: one layer, one resource package with one
// item, one style and one setting, all parsed from the files it writes.
class ConfigurationDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    options_.rootDir = dir_.path();
    env_ = std::make_shared<Environment>(options_);
    env_->prepareDirectories();
  }

  std::shared_ptr<ConfigurationData> load(const std::string& layerVersion, uint32_t flags) {
    const std::string doc = R"({"version":"1","layers":[{"id":3,"version":")" + layerVersion +
                            R"("}],"styles":[{"id":"day","version":"1"}],)"
                            R"("resourcePackages":[{"id":5,"type":"Text","version":"1"}],)"
                            R"("settings":[{"code":"S","version":"1"}]})";
    std::shared_ptr<ApplicationConfiguration> app(parseApplicationConfiguration(doc.data(), doc.size(), {}));
    EXPECT_TRUE(app);
    // The file name repeats the id and version listed in the application document, so version 20
    // gives layer_3_000000000_20.conf. It has to be on disk before createLayerConfiguration()
    // runs. The file of an earlier load() with another version stays beside it.
    writeFile(layerDir() + "/layer_3_000000000_" + layerVersion + ".conf",
              R"({"id":3,"map":{"version":")" + layerVersion + R"("}})");
    writeFile(resourceConfDir() + "/resource_5_000000000_1.conf",
              R"({"id":5,"code":"PKG","contentType":"Text","resources":[{"code":"a","properties":{"fileId":"1"}}]})");
    writeFile(dir(5) + "/setting_S_000000000_1.conf", R"({"body":1})");
    // options_ belongs to the fixture, so the flags of one load() stay in it until the next call
    // replaces them.
    options_.flags = flags;
    auto layers = createLayerConfiguration(*app, options_, layerDir(), true);
    auto resources = createResourceConfiguration(*app, options_, *env_, true);
    auto settings = parseSettingConfiguration(*app, dir(5), true);
    EXPECT_TRUE(layers);
    EXPECT_TRUE(resources);
    // The null argument is the style configuration: the document names the style "day", but no
    // style file is written or parsed.
    return std::make_shared<ConfigurationData>(42, options_, app, resources, layers, nullptr, settings, env_);
  }

  std::string dir(int kind) const { return env_->getConfigurationDirectory(kind); }
  std::string layerDir() const { return dir(Environment::kLayerDir); }
  std::string resourceConfDir() const { return dir(Environment::kResourceConfigDir); }
  // A package directory is the package id and nine zeros. An item in it is named by code and
  // fileId, so code "a" with fileId "1" is a.1.
  std::string packageDir() const { return dir(Environment::kResourceRootDir) + "/5_000000000"; }

  ScratchDir dir_;
  ConfigurationLoaderParams options_;
  std::shared_ptr<Environment> env_;
};

TEST_F(ConfigurationDataTest, GettersAndLookUps) {
  auto data = load("20", kLoaderAllowMarkBroken);
  EXPECT_EQ(data->getId(), 42u);
  EXPECT_EQ(data->getEnvironment(), env_);
  EXPECT_EQ(data->getLayerConfiguration()->getLayerCount(), 1u);
  EXPECT_FALSE(data->getStyleConfiguration());
  EXPECT_EQ(data->getMapVersion(), "20");
  // The test writes no a.1, so a path comes back even for an item that is not on disk; an unknown
  // item or package gives an empty string.
  EXPECT_EQ(data->findResourcePackage("PKG", "a"), packageDir() + "/a.1");
  EXPECT_EQ(data->findResourcePackage("PKG", "b"), "");
  EXPECT_EQ(data->findResourcePackage("NONE", "a"), "");
  data->setFlags(0x3, 0x80);
  EXPECT_EQ(data->getFlags(), 0x3u);
  EXPECT_EQ(data->getLoaderOptions().flags, 0x3u);

  ConfigurationData empty(1, {}, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(empty.getMapVersion(), "");
  EXPECT_EQ(empty.findResourcePackage("PKG", "a"), "");
  EXPECT_FALSE(empty.getConfigurationRoot());
  empty.cleanUp();  // nothing to walk
}

TEST(ConfigurationDataMapVersionTest, GreatestVersionComparedAsText) {
  std::vector<std::unique_ptr<LayerInfo>> layers;
  // "1.9" and "1.10" first differ at the third character, where '9' is greater than '1', so "1.9"
  // wins although 10 is the larger number. The empty version loses to both.
  for (const char* v : {"1.9", "1.10", ""}) {
    auto r = std::make_unique<LayerInfoRecord>();
    r->source.version = v;
    layers.push_back(std::make_unique<LayerInfo>(std::move(r)));
  }
  ConfigurationData data(1, {}, nullptr, nullptr, std::make_shared<LayerConfiguration>(std::move(layers)), nullptr,
                         nullptr, nullptr);
  EXPECT_EQ(data.getMapVersion(), "1.9");
}

TEST_F(ConfigurationDataTest, CleanUpRemovesWhatTheConfigurationDoesNotName) {
  // old stays alive during the clean-up, yet its layer file goes: what counts is the configuration
  // that runs cleanUp().
  auto old = load("19", 0);
  auto data = load("20", 0);
  const std::string stale = layerDir() + "/layer_3_000000000_19.conf";
  ASSERT_TRUE(fileExists(stale.c_str()));
  // cleanUp() does not descend into subdirectories here, nor into nested/ in the package below, so
  // both files survive although nothing names them.
  writeFile(layerDir() + "/sub/keep.txt", "x");
  writeFile(dir(Environment::kSettingDir) + "/stray.conf", "x");
  writeFile(dir(Environment::kApplicationDir) + "/application.conf", "{}");
  writeFile(dir(Environment::kApplicationDir) + "/other.conf", "x");
  writeFile(packageDir() + "/a.1", "item");
  // In the directory of a known package the named items stay. a.1 is listed by the resource file;
  // the partial copy and the broken marker are not, so they are deleted.
  writeFile(packageDir() + "/a.1.part", "partial");
  writeFile(packageDir() + "/.broken", "");
  writeFile(packageDir() + "/nested/inner", "x");
  // No package has id 9, so this directory goes with its contents. The .hidden directory matches
  // no package either, but stays.
  const std::string orphan = dir(Environment::kResourceRootDir) + "/9_000000000";
  writeFile(orphan + "/file", "x");
  writeFile(dir(Environment::kResourceRootDir) + "/.hidden/file", "x");

  data->cleanUp();
  EXPECT_FALSE(fileExists(stale.c_str()));
  EXPECT_TRUE(fileExists((layerDir() + "/layer_3_000000000_20.conf").c_str()));
  EXPECT_TRUE(fileExists((layerDir() + "/sub/keep.txt").c_str()));
  EXPECT_FALSE(fileExists((dir(Environment::kSettingDir) + "/stray.conf").c_str()));
  EXPECT_TRUE(fileExists((dir(Environment::kSettingDir) + "/setting_S_000000000_1.conf").c_str()));
  EXPECT_TRUE(fileExists((resourceConfDir() + "/resource_5_000000000_1.conf").c_str()));
  EXPECT_TRUE(fileExists((dir(Environment::kApplicationDir) + "/other.conf").c_str()));
  EXPECT_TRUE(fileExists((packageDir() + "/a.1").c_str()));
  EXPECT_FALSE(fileExists((packageDir() + "/a.1.part").c_str()));
  EXPECT_FALSE(fileExists((packageDir() + "/.broken").c_str()));
  EXPECT_TRUE(fileExists((packageDir() + "/nested/inner").c_str()));
  EXPECT_FALSE(isDirectory(orphan));
  EXPECT_TRUE(fileExists((dir(Environment::kResourceRootDir) + "/.hidden/file").c_str()));
}

TEST_F(ConfigurationDataTest, CommitMovesTheStagedFileAndRunsADeferredCleanUp) {
  load("19", 0);
  auto data = load("20", kLoaderStaged | kLoaderDeferCleanUp);
  const std::string staged = ConfigurationUtil::getStagedApplicationConfigPath(*env_);
  const std::string active = ConfigurationUtil::getApplicationConfigPath(*env_);
  const std::string stale = layerDir() + "/layer_3_000000000_19.conf";

  {
    LogCapture cap(true);
    EXPECT_FALSE(data->commit());  // nothing staged on disk
    EXPECT_TRUE(cap.containsTag("ConfigurationData", "rename failed."));
    // A failed move leaves the flags and the stale file as they were, so the same object can
    // commit again once the staged file exists.
    EXPECT_EQ(data->getFlags(), uint32_t(kLoaderStaged | kLoaderDeferCleanUp));
    EXPECT_TRUE(fileExists(stale.c_str()));
  }
  writeFile(active, "old");
  writeFile(staged, "new");
  EXPECT_TRUE(data->commit());
  EXPECT_EQ(readFile(active), "new");
  EXPECT_FALSE(fileExists(staged.c_str()));
  EXPECT_EQ(data->getFlags(), 0u);
  EXPECT_FALSE(fileExists(stale.c_str()));

  // The flags are now 0, so there is no staged file to move and no clean-up owed: commit()
  // succeeds and the recreated file stays.
  writeFile(stale, "{}");
  EXPECT_TRUE(data->commit());  // no second clean-up
  EXPECT_TRUE(fileExists(stale.c_str()));
}

TEST_F(ConfigurationDataTest, BrokenPackagesAreMarkedOnlyWhenAllowed) {
  const std::string marker = packageDir() + "/.broken";
  // The directory exists before the first attempt, so the missing marker there shows the refusal
  // and not a missing directory.
  makeDirectories(packageDir().c_str());
  {
    auto data = load("20", 0);
    LogCapture cap(true);
    data->markBrokenPackage("PKG");
    EXPECT_TRUE(cap.containsTag("ConfigurationData", "try to mark broken package(PKG) but disallowed."));
    EXPECT_FALSE(fileExists(marker.c_str()));
  }
  auto data = load("20", kLoaderAllowMarkBroken);
  LogCapture cap(true);
  data->markBrokenPackage("NONE");
  EXPECT_FALSE(fileExists(marker.c_str()));
  data->markBrokenPackage("PKG");
  EXPECT_TRUE(cap.containsTag("ConfigurationUtil", "broken package marked: " + packageDir()));
  EXPECT_TRUE(fileExists(marker.c_str()));
  writeFile(marker, "junk");
  data->markBrokenPackage("PKG");  // a second mark recreates the empty marker
  EXPECT_EQ(readFile(marker), "");

  writeFile(packageDir() + "/a.1", "item");
  writeFile(packageDir() + "/sub/x", "x");
  auto package = data->getResourceConfiguration()->findPackage("PKG");
  // The marker made above is the precondition. With it present, the package's own files and the
  // marker are deleted, but sub/ is not entered.
  ConfigurationUtil::removeBrokenPackage(*package);
  EXPECT_FALSE(fileExists((packageDir() + "/a.1").c_str()));
  EXPECT_FALSE(fileExists(marker.c_str()));
  EXPECT_TRUE(isDirectory(packageDir()));  // kept while it holds a subdirectory
  ConfigurationUtil::removeBrokenPackage(*package);  // no marker: nothing happens
  EXPECT_TRUE(fileExists((packageDir() + "/sub/x").c_str()));
}

TEST(ConfigurationUtilTest, PackageDirectoriesWithClimbingPathsAreNeverWritten) {
  ScratchDir dir;
  // The path a/pkgs/../../escape climbs two levels and lands in escape, beside a. Both directories
  // exist, so the file system could resolve it, and an unchanged escape shows that the path was
  // refused.
  makeDirectories((dir / "a/pkgs").c_str());
  makeDirectories((dir / "escape").c_str());
  writeFile(dir / "escape/file", "x");
  ResourcePackage hostile(dir / "a/pkgs/../../escape", 1, "P", "", "", kPackageData);
  ConfigurationUtil::markPackageBroken(hostile);
  EXPECT_FALSE(fileExists((dir / "escape/.broken").c_str()));
  // removeBrokenPackage() does nothing without a marker, so one is written by hand; the surviving
  // file then shows that the climbing path was the reason.
  writeFile(dir / "escape/.broken", "");
  ConfigurationUtil::removeBrokenPackage(hostile);
  EXPECT_TRUE(fileExists((dir / "escape/file").c_str()));
}

}  // namespace
}  // namespace qel
