/*
 * Checks how setting files become a map from code to JSON body. Each test builds an application
 * document that lists codes and versions, writes matching files into a scratch directory and
 * parses them in one call. In contrast to layers and resources, a file that fails is logged and
 * left out while the rest of the configuration is still returned.
 */
#include "MCL/parser/SettingConfiguration.h"

#include <gtest/gtest.h>

#include <string>

#include "MCL/ConfigTestUtil.h"
#include "MCL/parser/ApplicationConfiguration.h"
#include "support/LogCapture.h"

namespace qel {
namespace {

using test::LogCapture;
using test::ScratchDir;
using test::writeFile;

class SettingConfigurationTest : public ::testing::Test {
 protected:
  std::unique_ptr<ApplicationConfiguration> app(const std::string& settings) {
    const std::string doc = R"({"layers":[{"id":1}],"styles":[{"id":"s"}],"settings":[)" + settings + "]}";
    return parseApplicationConfiguration(doc.data(), doc.size(), {});
  }
  // Mirrors the file name that the parser derives from an entry; it has to match exactly, or the
  // file counts as missing.
  std::string path(const std::string& code, const std::string& version) const {
    return dir_ / ("setting_" + code + "_000000000_" + version + ".conf");
  }
  ScratchDir dir_;
};

TEST_F(SettingConfigurationTest, StoresBodiesByCode) {
  auto application = app(R"({"code":"MAP_LEVEL_CONFIG","version":"1"},{"code":"A","version":"1"},
                            {"code":"A","version":"2"},{"code":"N","version":"1"},{"code":"B","version":"1"})");
  ASSERT_TRUE(application);
  // The byte order mark in front must not make parsing fail. Only "body" is stored, so "other"
  // cannot be found later.
  writeFile(path("MAP_LEVEL_CONFIG", "1"), "\xEF\xBB\xBF{\"body\":{\"levels\":[1,2,3]},\"other\":1}");
  writeFile(path("A", "1"), R"({"body":"first"})");
  writeFile(path("A", "2"), R"({"body":"second"})");
  writeFile(path("N", "1"), R"({"body":null})");
  writeFile(path("B", "1"), R"({"body":[1],"body":[2]})");
  auto settings = parseSettingConfiguration(*application, dir_.path(), true);
  ASSERT_TRUE(settings);
  const rapidjson::Value* levels = settings->findSetting("MAP_LEVEL_CONFIG");
  ASSERT_NE(levels, nullptr);
  ASSERT_TRUE(levels->IsObject());
  EXPECT_EQ((*levels)["levels"].Size(), 3u);
  EXPECT_STREQ(settings->findSetting("A")->GetString(), "second");  // the later file wins
  // A null body counts as a setting: the look-up returns a pointer to a null JSON value, while an
  // unknown code returns nullptr.
  ASSERT_NE(settings->findSetting("N"), nullptr);
  EXPECT_TRUE(settings->findSetting("N")->IsNull());
  // Within one file the first "body" counts, the reverse of the rule for two files with the same
  // code.
  EXPECT_EQ((*settings->findSetting("B"))[0].GetInt(), 1);
  EXPECT_EQ(settings->findSetting("map_level_config"), nullptr);
  EXPECT_EQ(settings->findSetting("missing"), nullptr);
}

TEST_F(SettingConfigurationTest, BrokenFilesAreLoggedDeletedAndLeftOut) {
  // Five of the six entries fail, each for its own reason: an array root, a number root, cut-off
  // JSON, no "body" member, and for "GONE" no file at all.
  auto application = app(R"({"code":"ARR","version":"1"},{"code":"NUM","version":"1"},{"code":"BAD","version":"1"},
                            {"code":"NOBODY","version":"1"},{"code":"OK","version":"1"},{"code":"GONE","version":"1"})");
  for (bool remove : {false, true}) {
    SCOPED_TRACE(remove);
    writeFile(path("ARR", "1"), "[1,2]");
    writeFile(path("NUM", "1"), "42");
    writeFile(path("BAD", "1"), R"({"body":)");
    writeFile(path("NOBODY", "1"), R"({"bod":1})");
    writeFile(path("OK", "1"), R"({"body":1})");
    LogCapture cap(true);
    auto settings = parseSettingConfiguration(*application, dir_.path(), remove);
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->size(), 1u);
    EXPECT_NE(settings->findSetting("OK"), nullptr);
    for (const char* code : {"ARR", "NUM", "BAD", "NOBODY", "GONE"}) {
      EXPECT_EQ(settings->findSetting(code), nullptr) << code;
      EXPECT_TRUE(cap.containsTag("SettingConfiguration",
                                  std::string("failed to parse setting_") + code + "_000000000_1.conf"));
      // "GONE" was never written, so its absence would say nothing about deletion.
      if (std::string(code) != "GONE") {
        EXPECT_EQ(fileExists(path(code, "1").c_str()), !remove) << code;
      }
    }
    EXPECT_TRUE(cap.containsTag("SettingConfiguration", "JSON parsing failed."));
    EXPECT_TRUE(fileExists(path("OK", "1").c_str()));
  }
}

TEST_F(SettingConfigurationTest, EmptyDirectoryGivesEmptyConfiguration) {
  auto application = app(R"({"code":"A","version":"1"},{"code":"B","version":"1"})");
  LogCapture cap(true);
  auto settings = parseSettingConfiguration(*application, dir_.path(), true);
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->size(), 0u);
  // One line per listed entry, and missing files give no further message.
  EXPECT_EQ(cap.count(), 2u);
}

}  // namespace
}  // namespace qel
