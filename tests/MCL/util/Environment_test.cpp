/*
 * Checks how an Environment turns its base directories into working paths and creates them. A kind
 * number picks a configuration directory below the root, a code number picks a data directory
 * below the cache, and ConfigurationUtil builds the application file paths on top.
 * prepareDirectories() then makes those same directories on disk.
 */
#include "MCL/util/Environment.h"

#include <gtest/gtest.h>

#include "MCL/ConfigTestUtil.h"
#include "MCL/util/ConfigurationLoaderParams.h"
#include "MCL/util/ConfigurationUtil.h"

namespace qel {
namespace {

using test::isDirectory;
using test::ScratchDir;

// Numbers just outside each range, 0 and 8 for kinds and 100 and 104 for codes, give an empty
// path. Kind 7 and code 102 both end in map_custom, but one lies under the root and the other
// under the cache.
TEST(EnvironmentTest, DirectoriesByKindAndCode) {
  const Environment env("/r", "/d", "/c", "/m", "/l/model.db");
  struct Case {
    int kind;
    const char* path;
  } kinds[] = {
      {0, ""},
      {1, "/r/config_root"},
      {2, "/r/config_root/layer_conf"},
      {3, "/r/config_root/style_conf"},
      {4, "/r/config_root/resource_conf"},
      {5, "/r/config_root/setting_conf"},
      {6, "/r/resource_root"},
      {7, "/r/database/map_custom"},
      {8, ""},
  };
  for (const auto& k : kinds) EXPECT_EQ(env.getConfigurationDirectory(k.kind), k.path) << k.kind;
  EXPECT_EQ(env.getDataDirectory(100), "");
  EXPECT_EQ(env.getDataDirectory(101), "/c/map_tile");
  EXPECT_EQ(env.getDataDirectory(102), "/c/map_custom");
  EXPECT_EQ(env.getDataDirectory(103), "/c/resource");
  EXPECT_EQ(env.getDataDirectory(104), "");
  EXPECT_EQ(ConfigurationUtil::getApplicationConfigPath(env), "/r/config_root/application.conf");
  EXPECT_EQ(ConfigurationUtil::getStagedApplicationConfigPath(env), "/r/config_root/application.conf_tmp");
}

// "/c//" becomes "/c/": one separator is cut, not the whole run, and a backslash counts as one
// too.
TEST(EnvironmentTest, OneTrailingSeparatorIsCut) {
  const Environment env("/r/", "/d\\", "/c//", "", "/l/");
  EXPECT_EQ(env.getRootDir(), "/r");
  EXPECT_EQ(env.getDataDir(), "/d");
  EXPECT_EQ(env.getCacheDir(), "/c/");
  EXPECT_EQ(env.getFullMapDir(), "");
  EXPECT_EQ(env.getLandmarkFile(), "/l/");  // used unchanged
  EXPECT_EQ(env.getConfigurationDirectory(1), "/r/config_root");

  ConfigurationLoaderParams options;
  options.rootDir = "/x/";
  options.cacheDir = "/y";
  const Environment fromOptions(options);
  EXPECT_EQ(fromOptions.getConfigurationDirectory(6), "/x/resource_root");
  EXPECT_EQ(fromOptions.getDataDirectory(101), "/y/map_tile");
}

TEST(EnvironmentTest, PrepareDirectoriesCreatesTheTree) {
  ScratchDir dir;
  const Environment env(dir / "root", dir / "data", dir / "cache", dir / "map", "");
  env.prepareDirectories();
  for (int kind = 1; kind <= 7; ++kind) EXPECT_TRUE(isDirectory(env.getConfigurationDirectory(kind))) << kind;
  for (int code = 101; code <= 103; ++code) EXPECT_TRUE(isDirectory(env.getDataDirectory(code))) << code;
  EXPECT_TRUE(isDirectory(dir / "data"));
  EXPECT_TRUE(isDirectory(dir / "map"));
}

TEST(EnvironmentTest, PrepareDirectoriesCreatesNothingForMissingBases) {
  ScratchDir dir;
  // An empty base has to be skipped: joined with a name it would give an absolute path such as
  // "/map_tile" at the top of the file system.
  const Environment env(dir / "root", "", "", "", "");
  env.prepareDirectories();
  EXPECT_TRUE(isDirectory(dir / "root/config_root"));
  EXPECT_FALSE(isDirectory("/map_tile"));
  EXPECT_FALSE(isDirectory("/config_root"));
}

}  // namespace
}  // namespace qel
