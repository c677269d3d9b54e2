// Raw image bundles: images read by their index entries; entries that do not
// match their bytes, files that are missing or short are refused.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "MapEngine/Texture/BundleFixture.h"
#include "MapEngine/Texture/RawImageBundleCache.h"
#include "base/Surface.h"
#include "support/LogCapture.h"

namespace qel {
namespace {

// Writes small bundle files through the fixture, loads them into a cache and checks pixels,
// refusals and logged lines. A cache must take its package in Initialize first; images are then
// read together by LoadAllImages or one at a time by GetImage. The bad cases add index entries of
// their own, written as code, offset, size, width and height. Pixel bytes start at offset 16 and
// take four bytes a pixel, so an entry is consistent when its size is width * height * 4.
TEST(RawImageBundleCacheTest, LoadsEveryImageOfTheBundle) {
  test::BundleFixture fixture;
  auto package = fixture.write("ICONS", {{"red", 2, 2, 255, 0, 0, 255}, {"blue", 3, 1, 0, 0, 255, 128}});
  RawImageBundleCache cache;
  ASSERT_TRUE(cache.Initialize(std::move(package)));
  ASSERT_TRUE(cache.LoadAllImages());
  ASSERT_EQ(cache.images().size(), 2u);
  const Surface& blue = *cache.images().at("blue");
  EXPECT_EQ(blue.width, 3);
  EXPECT_EQ(blue.height, 1);
  // The image is 3 pixels wide, so byte 8 starts its third pixel: +2 is blue and +3 is alpha.
  EXPECT_EQ(blue.pixels[8 + 2], 255);
  EXPECT_EQ(blue.pixels[8 + 3], 128);
  EXPECT_EQ(cache.images().at("red")->pixels[0], 255);
}

TEST(RawImageBundleCacheTest, GetImageReadsOnce) {
  test::BundleFixture fixture;
  auto package = fixture.write("ICONS", {{"red", 2, 2, 255, 0, 0, 255}});
  RawImageBundleCache cache;
  ASSERT_TRUE(cache.Initialize(std::move(package)));
  auto first = cache.GetImage("red");
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(truncate(fixture.path.c_str(), 0), 0);  // a second read would fail now
  // Comparing pointers shows that the same image object comes back, not an equal copy read again.
  EXPECT_EQ(cache.GetImage("red"), first);
  EXPECT_EQ(cache.GetImage("unknown"), nullptr);
}

TEST(RawImageBundleCacheTest, BadEntriesAndFilesFailWithALoggedLine) {
  struct Case {
    const char* name;
    RawImageBundleItem entry;
    // A range outside the file fails as a read, while a size that disagrees with width * height *
    // 4 fails as a bad entry. The negative case needs a sign check, because -2 * 2 * 4 does equal
    // its size of -16.
    const char* message;
  } cases[] = {
      {"offset past the end", {"far", 100000, 16, 2, 2}, "fail to read file"},
      {"short read at the end", {"short", 20, 64, 4, 4}, "fail to read file"},
      {"size larger than the pixels", {"big", 16, 1000, 2, 2}, "bad image entry"},
      {"size smaller than the pixels", {"small", 16, 4, 2, 2}, "bad image entry"},
      {"negative size", {"neg", 16, -16, -2, 2}, "bad image entry"},
      {"pixel bytes past int64", {"huge", 16, 16, 2147483647, 1431655766}, "bad image entry"},
  };
  // The last case multiplies out to about 1.2e19 bytes, past the int64 limit of about 9.2e18, so
  // the product cannot simply be computed and compared.
  for (const Case& c : cases) {
    test::BundleFixture fixture;
    auto package = fixture.write("ICONS", {{"red", 2, 2, 255, 0, 0, 255}}, {c.entry});
    RawImageBundleCache cache;
    ASSERT_TRUE(cache.Initialize(std::move(package))) << c.name;
    test::LogCapture cap(true);
    EXPECT_FALSE(cache.LoadAllImages()) << c.name;
    EXPECT_TRUE(cap.containsTag("QEL", c.message)) << c.name;
    // The single-image path has to refuse the same entry, so a failed load leaves nothing behind
    // under its code.
    EXPECT_EQ(cache.GetImage(c.entry.code), nullptr) << c.name;
  }
}

// An index that points many entries at the same bytes cannot make the cache
// decode more than a few times the file's size.
TEST(RawImageBundleCacheTest, DecodedTotalIsBoundedByTheFileSize) {
  test::BundleFixture fixture;
  std::vector<RawImageBundleItem> copies;
  // Taken alone, each copy is a valid entry: its 1024 bytes from offset 16 are the real icon's
  // pixels. Only the running total can refuse it.
  for (int i = 0; i < 20; ++i) copies.push_back({"copy" + std::to_string(100 + i), 16, 16 * 16 * 4, 16, 16});
  auto package = fixture.write("ICONS", {{"icon", 16, 16, 1, 2, 3, 4}}, copies);
  const int64_t fileSize = 16 + 16 * 16 * 4;
  RawImageBundleCache cache;
  ASSERT_TRUE(cache.Initialize(std::move(package)));
  test::LogCapture cap(true);
  EXPECT_FALSE(cache.LoadAllImages());
  // Images decoded before the limit stay in the cache. The count is the limit divided by 1024,
  // rounded down: a factor of 4 would give 4160 / 1024 = 4. The load fails only while that count
  // is below the bundle's 21 entries.
  EXPECT_EQ(cache.images().size(), size_t(fileSize * kBundleDecodedFactor / (16 * 16 * 4)));
  EXPECT_TRUE(cap.containsTag("QEL", "decoded images exceed " + std::to_string(fileSize * kBundleDecodedFactor)));
}

// Address space in use by this process, from /proc/self/statm; 0 when unknown.
uint64_t addressSpaceBytes() {
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  unsigned long long pages = 0;
  // The first field of statm is the total program size in pages, the quantity that RLIMIT_AS
  // limits once it is turned into bytes.
  const int got = std::fscanf(f, "%llu", &pages);
  std::fclose(f);
  return got == 1 ? pages * uint64_t(sysconf(_SC_PAGESIZE)) : 0;
}

// An entry that asks for more than the file holds is refused before its pixels
// exist: the load runs in a child whose address space has no room for them.
TEST(RawImageBundleCacheTest, EntriesAreCheckedBeforeTheirPixelsAreAllocated) {
  // Both sizes match their dimensions, so only the file's length can refuse them. They ask for
  // 536,848,900 and 268,435,456 bytes.
  const RawImageBundleItem cases[] = {
      {"giant past the end", 16, 11585 * 11585 * 4, 11585, 11585},
      {"giant far away", 1 << 30, 8192 * 8192 * 4, 8192, 8192},
  };
  for (const RawImageBundleItem& entry : cases) {
    test::BundleFixture fixture;
    auto package = fixture.write("ICONS", {}, {entry});
    const uint64_t inUse = addressSpaceBytes();
    ASSERT_GT(inUse, 0u);
    // The limit is set in a child because it would otherwise stay in force for the tests that
    // follow.
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      // 64 MiB above current use leaves room for the load's ordinary work, but not for the smaller
      // entry's 256 MiB.
      const rlimit limit{inUse + (64u << 20), inUse + (64u << 20)};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
      RawImageBundleCache cache;
      if (!cache.Initialize(std::move(package))) _exit(4);
      test::LogCapture cap(true);
      const bool refused = !cache.LoadAllImages() && cap.containsTag("QEL", "fail to read file");
      // _exit skips destructors and exit handlers that belong to the parent. The status names the
      // step that failed: 3 for the limit, 4 for Initialize, 5 for a load that was not refused as
      // expected.
      _exit(refused ? 0 : 5);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << entry.code << " status " << status;
  }
}

TEST(RawImageBundleCacheTest, InitializeFailures) {
  RawImageBundleCache cache;
  EXPECT_FALSE(cache.Initialize(nullptr));

  test::LogCapture cap(true);
  auto noFiles = std::make_shared<RawImageBundleResourcePackage>("/tmp", 1, "EMPTY", "empty", "1");
  EXPECT_FALSE(cache.Initialize(std::move(noFiles)));
  // A package without files is refused silently, unlike a file that cannot be opened.
  EXPECT_EQ(cap.count(), 0u);

  test::BundleFixture fixture;
  auto package = fixture.write("ICONS", {{"red", 2, 2, 255, 0, 0, 255}});
  ASSERT_EQ(unlink(fixture.path.c_str()), 0);
  EXPECT_FALSE(cache.Initialize(std::move(package)));
  EXPECT_TRUE(cap.containsTag("QEL", "fail to open file, path:" + fixture.path));
  EXPECT_TRUE(cap.contains("[Initialize:"));

  test::LogCapture cap2(true);
  // No Initialize call above succeeded, so the cache has no open file to read from.
  EXPECT_FALSE(cache.GetImageDataFromFile(0, nullptr, 4));
  EXPECT_TRUE(cap2.contains("file not opened"));
}

}  // namespace
}  // namespace qel
