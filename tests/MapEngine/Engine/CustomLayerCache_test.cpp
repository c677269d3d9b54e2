/*
 * Checks that cleaning the custom layer cache removes the files no custom map layer uses and
 * touches nothing else. A directory is filled with current, outdated and foreign entries, cleaned,
 * and compared with what should be left; the run is then repeated with the directory replaced by a
 * link, and with no configuration.
 */
#include "MapEngine/ServiceLayer/CustomLayerCache.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "MapEngine/TileStreaming/PipelineFixtures.h"

namespace qel {
namespace {

using test::LayerSpec;

// The id and version reappear in cache file names: layer 31 at v3 uses
// LD1Layer_31_000000000_v3.db.
LayerSpec customLayer(uint32_t id, uint16_t flags, const std::string& version) {
  LayerSpec s;
  s.id = id;
  s.flags = flags;
  s.sourceKind = kSourceCustom;
  s.sourceVersion = version;
  return s;
}

// access follows links, so for link.db true means that the link and its target both exist.
bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

TEST(CustomLayerCacheTest, RemovesFilesNoCustomLayerUsesAndNothingOutside) {
  test::TempDir dir;
  auto config = test::makeConfiguration(
      dir.path, {customLayer(31, kLayerMapLayer, "v3"), customLayer(32, 0, "v1"), LayerSpec()});
  const std::string cache = dir.path + "/cache/map_custom";
  ASSERT_TRUE(makeDirectories((cache + "/sub").c_str()));
  const std::string outside = dir.path + "/outside.db";
  test::writeFile(outside, "x");
  // Outdated by its version, so it survives only if the cleanup stays out of subdirectories.
  test::writeFile(cache + "/sub/LD1Layer_31_000000000_v1.db", "x");
  ASSERT_EQ(::symlink(outside.c_str(), (cache + "/link.db").c_str()), 0);
  const struct {
    const char* name;
    bool kept;
  } files[] = {
      {"LD1Layer_31_000000000_v3.db", true},   // still used
      {"LD1Layer_31_000000000_v2.db", false},  // an older version
      {"LD1Layer_32_000000000_v1.db", false},  // the layer is not built as a map layer
      {"LD1Layer_31_000000000_v3.db.tmp", false},
      {"notes.txt", false},
  };
  for (const auto& f : files) test::writeFile(cache + "/" + f.name, "data");

  cleanUpCustomLayerCacheFiles(config);
  for (const auto& f : files) EXPECT_EQ(exists(cache + "/" + f.name), f.kept) << f.name;
  EXPECT_TRUE(exists(cache + "/sub/LD1Layer_31_000000000_v1.db"));
  EXPECT_TRUE(exists(cache + "/link.db"));
  EXPECT_EQ(test::readFile(outside), "x");

  // A cache directory that is a link is left alone.
  const std::string elsewhere = dir.path + "/elsewhere";
  ASSERT_TRUE(makeDirectories(elsewhere.c_str()));
  test::writeFile(elsewhere + "/other.db", "x");
  // symlink fails on an existing name, so the directory has to go first.
  ASSERT_TRUE(FileUtil::removeDirectoryTree(cache.c_str(), false));
  ASSERT_EQ(::symlink(elsewhere.c_str(), cache.c_str()), 0);
  cleanUpCustomLayerCacheFiles(config);
  EXPECT_TRUE(exists(elsewhere + "/other.db"));

  // A null configuration must be accepted; returning is the whole check.
  cleanUpCustomLayerCacheFiles(nullptr);
}

}  // namespace
}  // namespace qel
