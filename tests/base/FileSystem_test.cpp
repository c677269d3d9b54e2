/*
 * Runs the file functions against a real file system and checks the outcome from outside. Tests
 * that need files work in a TempDir, fill it through writeBytes, call the function under test,
 * then look at the result with readBytes, isDir or qel::fileExists. The first two use plain stdio
 * and stat, so a fault in the copy code cannot hide itself. Failure cases matter as much as
 * successes here: they check both the returned false and that existing data is still in place.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/FileSystem.h"
#include "base/FileUtil.h"
#include "support/LogCapture.h"

namespace {

// Owns a fresh directory for the length of a scope. The tree goes away even when an ASSERT leaves
// the test early, since the destructor still runs.
class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/qel_fs_XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  // With false the directory itself goes as well as its contents, so a test need not delete what
  // it created.
  ~TempDir() { FileUtil::removeDirectoryTree(path_.c_str(), false); }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const char* c_str() const { return path_.c_str(); }

 private:
  std::string path_;
};

// Returns void because ASSERT macros need that. A failed ASSERT leaves only this helper, and the
// calling test continues.
void writeBytes(const std::string& path, const std::string& bytes) {
  // Mode "wb" truncates, so a second write to the same path replaces the earlier content.
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
  std::fclose(f);
}

std::string readBytes(const std::string& path) {
  std::string out;
  FILE* f = std::fopen(path.c_str(), "rb");
  // A marker instead of an empty string keeps a missing file distinct from an empty one, which
  // matters for the zero-byte copy.
  if (!f) return "<missing>";
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return out;
}

bool isDir(const std::string& path) {
  // The struct keyword is needed because stat is also the name of the function called below.
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Makes data whose 4096-byte blocks differ. The term i * 7 alone repeats every 256 bytes; i / 251
// breaks that: byte 0 is 0, while byte 4096 is 28672 + 16, which is 16 in a char. A block copied
// twice or out of order therefore shows.
std::string pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 + i / 251);
  return s;
}

TEST(FileSystemTest, CopyCopiesEveryByte) {
  TempDir dir;
  // Covers an empty file, exactly 4096 bytes, and 10000 bytes, which is two such blocks and a rest
  // of 1808. From the second round on dst already exists, so overwriting with a third argument of
  // 0 is tested too.
  for (size_t size : {size_t{0}, size_t{4096}, size_t{10000}}) {
    const std::string data = pattern(size);
    writeBytes(dir / "src", data);
    ASSERT_TRUE(qel::copyFile((dir / "src").c_str(), (dir / "dst").c_str(), 0)) << size;
    EXPECT_EQ(readBytes(dir / "dst"), data) << size;
  }
}

TEST(FileSystemTest, CopyFailuresReportFalseAndKeepTheSource) {
  TempDir dir;
  writeBytes(dir / "src", "source");
  writeBytes(dir / "dst", "old");
  // No-overwrite leaves an existing target alone.
  EXPECT_FALSE(qel::copyFile((dir / "src").c_str(), (dir / "dst").c_str(), true));
  EXPECT_EQ(readBytes(dir / "dst"), "old");

  EXPECT_FALSE(qel::copyFile((dir / "missing").c_str(), (dir / "t1").c_str(), 0));
  // A missing source must be noticed before a target is left behind.
  EXPECT_FALSE(qel::fileExists((dir / "t1").c_str()));
  // Copying does not create the parent directories of the target.
  EXPECT_FALSE(qel::copyFile((dir / "src").c_str(), (dir / "no/such/dir").c_str(), 0));
  // A directory cannot be read as a file: no empty copy passes for it.
  ASSERT_TRUE(qel::makeDirectory((dir / "sub").c_str()));
  EXPECT_FALSE(qel::copyFile((dir / "sub").c_str(), (dir / "t2").c_str(), 0));
  EXPECT_FALSE(qel::fileExists((dir / "t2").c_str()));
  // Copying a file onto itself must not truncate it.
  EXPECT_FALSE(qel::copyFile((dir / "src").c_str(), (dir / "src").c_str(), 0));
  EXPECT_EQ(readBytes(dir / "src"), "source");
}

// Opening /dev/full for writing succeeds, but writes to it fail as on a full disk, so the error
// can only be seen while writing or flushing.
TEST(FileSystemTest, CopyDetectsAFailedWrite) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  TempDir dir;
  writeBytes(dir / "src", pattern(10000));
  EXPECT_FALSE(qel::copyFile((dir / "src").c_str(), "/dev/full", 0));
  // The target is a device node, and a failed copy must not delete it.
  EXPECT_TRUE(qel::fileExists("/dev/full"));
}

TEST(FileSystemTest, MoveRemovesTheSourceOnlyAfterACompleteCopy) {
  TempDir dir;
  writeBytes(dir / "a", "payload");
  ASSERT_TRUE(qel::moveFile((dir / "a").c_str(), (dir / "b").c_str()));
  EXPECT_FALSE(qel::fileExists((dir / "a").c_str()));
  EXPECT_EQ(readBytes(dir / "b"), "payload");

  // Neither rename nor copy can reach the target: the source stays.
  EXPECT_FALSE(qel::moveFile((dir / "b").c_str(), (dir / "no/such/c").c_str()));
  EXPECT_EQ(readBytes(dir / "b"), "payload");
  EXPECT_FALSE(qel::moveFile((dir / "missing").c_str(), (dir / "c").c_str()));

  // Across file systems rename fails and the copy path runs.
  if (isDir("/dev/shm")) {
    char tmpl[] = "/dev/shm/qel_move_XXXXXX";
    // mkstemp creates the file and writes its final name into tmpl, which is then used as the
    // source path.
    int fd = mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "xyz", 3), 3);
    close(fd);
    ASSERT_TRUE(qel::moveFile(tmpl, (dir / "c").c_str()));
    EXPECT_FALSE(qel::fileExists(tmpl));
    EXPECT_EQ(readBytes(dir / "c"), "xyz");
  }
}

TEST(FileSystemTest, ReplaceFile) {
  TempDir dir;
  writeBytes(dir / "new", "new");
  writeBytes(dir / "old", "old");
  EXPECT_TRUE(qel::replaceFile((dir / "new").c_str(), (dir / "old").c_str()));
  EXPECT_EQ(readBytes(dir / "old"), "new");
  EXPECT_FALSE(qel::fileExists((dir / "new").c_str()));
  // The first call consumed the source, so a repeat has nothing to move and must fail.
  EXPECT_FALSE(qel::replaceFile((dir / "new").c_str(), (dir / "old").c_str()));
}

TEST(FileSystemTest, MakeDirectories) {
  TempDir dir;
  EXPECT_TRUE(qel::makeDirectories((dir / "a/b/c").c_str()));
  EXPECT_TRUE(isDir(dir / "a/b/c"));
  // Doubled and trailing slashes count as single separators and produce no empty path component.
  EXPECT_TRUE(qel::makeDirectories((dir / "x//y/z/").c_str()));
  EXPECT_TRUE(isDir(dir / "x/y/z"));

  writeBytes(dir / "p", "file");
  // Cleared first so that ENOTDIR is known to come from this call: p is a regular file and cannot
  // hold q.
  errno = 0;
  EXPECT_FALSE(qel::makeDirectories((dir / "p/q/r").c_str()));
  EXPECT_EQ(errno, ENOTDIR);
  // An existing path counts as a failure when it is a file and not a directory.
  EXPECT_FALSE(qel::makeDirectory((dir / "p").c_str()));
  EXPECT_FALSE(qel::makeDirectories(nullptr));
}

TEST(FileSystemTest, MatchWildcard) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  // The whole name has to match, with case respected: a*c rejects abcd because d is left over. A
  // star may match nothing, a question mark needs exactly one character. For *a*b and xaxxab the
  // stars take x and xxa.
  const Case cases[] = {
      {"a*c", "abbc", true}, {"a*c", "ac", true},   {"a*c", "abcd", false}, {"a?c", "abc", true},
      {"a?c", "ac", false},  {"*", "", true},       {"*", "anything", true}, {"*.db", "a.db", true},
      {"*.db", "b.txt", false}, {"A*", "abc", false}, {"*a*b", "xaxxab", true}, {"", "", true},
  };
  for (const Case& c : cases) EXPECT_EQ(qel::matchWildcard(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST(FileSystemTest, FindReturnsDirectoriesAndMatchingFiles) {
  TempDir dir;
  writeBytes(dir / "a.db", "1");
  writeBytes(dir / "b.txt", "2");
  ASSERT_TRUE(qel::makeDirectory((dir / "sub").c_str()));

  std::vector<std::string> names;
  qel::FindHandle* handle = nullptr;
  qel::FindEntry entry;
  char name[256];
  // The pattern filters files only. b.txt is dropped, but sub and the two dot entries come back
  // although they do not match.
  for (bool more = qel::findFirstFile(dir.c_str(), "*.d*b", &handle, &entry); more;
       more = qel::findNextFile(handle, "*.d*b", &entry)) {
    qel::getFindFileName(&entry, name, sizeof name);
    names.push_back(std::string(name) + (qel::isFindDirectory(&entry) ? "/" : ""));
  }
  qel::findClose(handle);
  // Directory order is unspecified, so the names are sorted. "../" precedes "./" because '.' has a
  // lower code than '/'.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"../", "./", "a.db", "sub/"}));

  EXPECT_FALSE(qel::findFirstFile((dir / "missing").c_str(), "*", &handle, &entry));
  // The handle still held the closed search, so a failed start must reset it to null.
  EXPECT_EQ(handle, nullptr);
  EXPECT_FALSE(qel::findNextFile(nullptr, "*", &entry));

  ASSERT_TRUE(qel::findFirstFile(dir.c_str(), "a.db", &handle, &entry));
  while (std::string(entry.name) != "a.db") ASSERT_TRUE(qel::findNextFile(handle, "a.db", &entry));
  qel::findClose(handle);
  // A size of 3 leaves room for two characters and the terminator, giving "a.".
  qel::getFindFileName(&entry, name, 3);  // the copy outlives the handle
  EXPECT_STREQ(name, "a.");
}

TEST(FileSystemTest, RemovingFilesKeepsDirectories) {
  TempDir dir;
  ASSERT_TRUE(qel::makeDirectories((dir / "d/e").c_str()));
  writeBytes(dir / "f1", "1");
  writeBytes(dir / "d/f2", "22");
  writeBytes(dir / "d/e/f3", "333");
  // Sums file sizes over all levels, 1 + 2 + 3, with nothing added for the directories.
  EXPECT_EQ(FileUtil::getDirectorySize(dir.c_str()), 6u);

  // Works on the top level only: f1 goes, d/f2 stays.
  EXPECT_TRUE(qel::removeFilesInDirectory(dir.c_str()));
  EXPECT_FALSE(qel::fileExists((dir / "f1").c_str()));
  EXPECT_TRUE(qel::fileExists((dir / "d/f2").c_str()));

  // With true it descends into subdirectories, yet leaves the emptied directories standing.
  EXPECT_TRUE(deleteDirectoryFiles(dir.c_str(), true));
  EXPECT_FALSE(qel::fileExists((dir / "d/e/f3").c_str()));
  EXPECT_TRUE(isDir(dir / "d/e"));
  EXPECT_FALSE(deleteDirectoryFiles((dir / "missing").c_str(), true));
}

TEST(FileSystemTest, RemoveDirectoryTree) {
  // The flag decides whether the emptied directories, root included, survive; files and links go
  // in both rounds.
  for (bool keep : {true, false}) {
    TempDir dir;
    const std::string root = dir / "root";
    ASSERT_TRUE(qel::makeDirectories((root + "/a/b").c_str()));
    writeBytes(root + "/f", "x");
    writeBytes(root + "/a/b/g", "y");
    // A link out of the tree is removed, never followed.
    TempDir outside;
    writeBytes(outside / "keep", "z");
    ASSERT_EQ(symlink(outside.c_str(), (root + "/a/link").c_str()), 0);

    qel::test::LogCapture cap(true);
    EXPECT_TRUE(FileUtil::removeDirectoryTree(root.c_str(), keep));
    EXPECT_EQ(readBytes(outside / "keep"), "z");
    EXPECT_FALSE(qel::fileExists((root + "/f").c_str()));
    EXPECT_FALSE(qel::fileExists((root + "/a/b/g").c_str()));
    EXPECT_EQ(isDir(root + "/a/b"), keep);
    EXPECT_EQ(isDir(root), keep);
  }
  qel::test::LogCapture cap(true);
  EXPECT_FALSE(FileUtil::removeDirectoryTree("/nonexistent/qel", false));
  EXPECT_TRUE(cap.containsTag("FileUtil", "Cannot open /nonexistent/qel"));
}

TEST(FileSystemTest, RemoveFilesContaining) {
  TempDir dir;
  ASSERT_TRUE(qel::makeDirectory((dir / "s").c_str()));
  writeBytes(dir / "tile_1.dat", "1");
  writeBytes(dir / "s/tile_2.dat", "2");
  writeBytes(dir / "s/other", "3");
  // Matches by part of the name and descends into subdirectories.
  EXPECT_TRUE(FileUtil::removeFilesContaining(dir.c_str(), "tile_"));
  EXPECT_FALSE(qel::fileExists((dir / "tile_1.dat").c_str()));
  EXPECT_FALSE(qel::fileExists((dir / "s/tile_2.dat").c_str()));
  EXPECT_TRUE(qel::fileExists((dir / "s/other").c_str()));
}

TEST(FileSystemTest, DiskSpace) {
  EXPECT_GT(FileUtil::getAvailableDiskSpace("/tmp"), 0u);
  qel::test::LogCapture cap(true);
  // Failure is reported as the largest 64-bit value, which stays distinct from 0 for a full disk.
  EXPECT_EQ(FileUtil::getAvailableDiskSpace("/nonexistent/qel"), ~uint64_t{0});
  EXPECT_TRUE(cap.containsTag("FileUtil", "statfs error: -1"));
}

}  // namespace
