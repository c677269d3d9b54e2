/*
 * Exercises two byte streams, one over a block of memory and one over a file on disk, through the
 * calls they share: read, write, setPosition and tell. Reads and writes return the number of bytes
 * moved, so a short count marks the end of the data, and seeks return whether they were accepted.
 * The memory tests fix the limits of the block and when it may be written. The file tests fix how
 * open flags become mode strings and how empty, failed, closed and repeated use behaves.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/FileUtil.h"
#include "base/MemoryChunk.h"
#include "base/qel_file_linux.h"
#include "support/LogCapture.h"

namespace {

using qel::CQelFile;
using qel::IOAccessor;
using qel::MemoryChunk;

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/qel_streams_XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~TempDir() { FileUtil::removeDirectoryTree(path_.c_str(), false); }
  std::string file(const char* name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

void writeText(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

TEST(MemoryChunkTest, SeeksStayWithinTheBlock) {
  const char bytes[10] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
  struct Case {
    int64_t start;
    int64_t offset;
    int origin;
    bool accepted;
    int64_t position;  // after the seek
  };
  // Valid positions are 0 to 9, so 10, one past the last byte, is refused. Origin 2 counts
  // backwards from the last byte: offset 0 lands on 9, offset 9 on 0, while 10 and -1 fall
  // outside. A refused seek keeps the old position, also when start plus offset would overflow, as
  // with 9 and INT64_MIN.
  const Case cases[] = {
      {0, 9, 0, true, 9},   {0, 10, 0, false, 0}, {0, -1, 0, false, 0}, {3, 0, 2, true, 9},
      {3, 9, 2, true, 0},   {3, 10, 2, false, 3}, {3, -1, 2, false, 3}, {0, -1, 1, false, 0},
      {4, -4, 1, true, 0},  {4, 5, 1, true, 9},   {4, 6, 1, false, 4},  {9, INT64_MIN, 1, false, 9},
      {0, INT64_MAX, 1, false, 0},
  };
  for (const Case& c : cases) {
    qel::test::LogCapture cap(true);
    MemoryChunk chunk(bytes, sizeof bytes, static_cast<uint64_t>(c.start));
    EXPECT_EQ(chunk.setPosition(c.offset, c.origin), c.accepted) << c.start << " " << c.offset << " " << c.origin;
    EXPECT_EQ(chunk.tell(), c.position) << c.start << " " << c.offset << " " << c.origin;
    EXPECT_EQ(cap.contains("out of range: memseek"), !c.accepted);
  }

  qel::test::LogCapture cap(true);
  MemoryChunk empty(static_cast<uint64_t>(0));
  // A block of zero bytes has no valid position, so even a seek to 0 fails.
  EXPECT_FALSE(empty.isOpen());
  EXPECT_FALSE(empty.setPosition(0, IOAccessor::kFromStart));
}

TEST(MemoryChunkTest, ReadsAndWritesStopAtTheEnd) {
  MemoryChunk chunk(static_cast<uint64_t>(6));
  EXPECT_EQ(chunk.write("abcd", 4), 4u);
  // Four of the six bytes are taken, so only "ef" still fits and the block holds "abcdef".
  EXPECT_EQ(chunk.write("efgh", 4), 2u);
  EXPECT_EQ(chunk.write("x", 1), 0u);
  ASSERT_TRUE(chunk.setPosition(1, IOAccessor::kFromStart));
  char out[8] = {};
  EXPECT_EQ(chunk.read(out, sizeof out), 5u);
  EXPECT_STREQ(out, "bcdef");
  EXPECT_EQ(chunk.read(out, 1), 0u);
  EXPECT_FALSE(chunk.isFile());
}

TEST(MemoryChunkTest, ReadOnlyChunkRefusesWritesAndLeavesMemory) {
  char bytes[4] = {'a', 'b', 'c', 'd'};
  {
    qel::test::LogCapture cap(true);
    // The chunk points at the caller's array instead of copying it, and given only a pointer and a
    // size it is read-only.
    MemoryChunk chunk(bytes, sizeof bytes);
    EXPECT_EQ(chunk.write("zz", 2), 0u);
    EXPECT_TRUE(cap.containsTag("QEL", "try to write to read-only buffer!"));
    EXPECT_EQ(chunk.nativeHandle(), static_cast<void*>(bytes));
  }
  EXPECT_EQ(std::string(bytes, 4), "abcd");  // under ASan a free would be reported
}

TEST(CQelFileTest, ModeStrings) {
  // The table shows how the flags combine: 0x102 gives "w", adding 0x200 turns it into "a", and
  // adding 0x001 to either appends "+". Without 0x100, 0x202 gives "r+", a mode that does not
  // create a file.
  const std::pair<unsigned, const char*> cases[] = {
      {0x001, "r"}, {0x010, "r"}, {0x011, "r"}, {0x003, "r+"}, {0x102, "w"},
      {0x103, "w+"}, {0x302, "a"}, {0x303, "a+"}, {0x202, "r+"},
  };
  for (const auto& c : cases) EXPECT_STREQ(CQelFile::modeString(c.first), c.second) << std::hex << c.first;
}

TEST(CQelFileTest, WriteAppendReadBack) {
  TempDir dir;
  const std::string path = dir.file("f.bin");
  {
    CQelFile f;
    ASSERT_TRUE(f.open(path.c_str(), 0x102));
    EXPECT_EQ(f.getSize(), 0);
    EXPECT_EQ(f.write("hello", 5), 5u);
    EXPECT_EQ(f.write("x", 0), 0u);
    EXPECT_EQ(f.close(), 0);
    EXPECT_FALSE(f.isOpen());
    // A closed file reports size 0, although five bytes are on disk.
    EXPECT_EQ(f.getSize(), 0);
  }
  {
    CQelFile f;
    // This block has no close(), so leaving the scope must flush and close the file: 5 + 4 bytes
    // give the size of 9 expected below.
    ASSERT_TRUE(f.open(path.c_str(), 0x302));
    EXPECT_EQ(f.write(" you", 4), 4u);
  }
  CQelFile f;
  ASSERT_TRUE(f.open(path.c_str(), 0x011));
  EXPECT_EQ(f.getSize(), 9);
  EXPECT_TRUE(f.isFile());
  char buf[16] = {};
  EXPECT_EQ(f.read(buf, 0), 0u);
  EXPECT_EQ(f.tell(), 0);
  ASSERT_TRUE(f.setPosition(6, IOAccessor::kFromStart));
  EXPECT_EQ(f.read(buf, sizeof buf), 3u);
  EXPECT_STREQ(buf, "you");
  EXPECT_EQ(f.read(buf, sizeof buf), 0u);
  // Here an offset from the end is signed as in fseek, so 9 - 3 gives 6; MemoryChunk refuses
  // negative offsets from its end.
  ASSERT_TRUE(f.setPosition(-3, IOAccessor::kFromEnd));
  EXPECT_EQ(f.tell(), 6);
}

TEST(CQelFileTest, UnopenableAndClosedFilesFailCleanly) {
  TempDir dir;
  qel::test::LogCapture cap(true);
  CQelFile f;
  EXPECT_FALSE(f.open(dir.file("missing").c_str(), 0x001));
  EXPECT_FALSE(f.open(dir.path().c_str(), 0x001));  // a directory is no stream
  EXPECT_FALSE(f.open(nullptr, 0x001));
  EXPECT_TRUE(cap.containsTag("QEL", "QEL_ASSERT("));
  EXPECT_FALSE(f.isOpen());

  char buf[4];
  cap.clear();
  EXPECT_EQ(f.read(buf, sizeof buf), 0u);
  EXPECT_EQ(f.write(buf, sizeof buf), 0u);
  EXPECT_FALSE(f.setPosition(0, IOAccessor::kFromStart));
  EXPECT_EQ(f.close(), 0);
  // The four calls on the unopened file leave exactly three log entries, and close() still answers
  // 0.
  EXPECT_EQ(cap.count(), 3u);
}

TEST(CQelFileTest, ReopenReleasesThePreviousHandle) {
  TempDir dir;
  writeText(dir.file("a"), "aaaa");
  writeText(dir.file("b"), "bb");
  CQelFile f;
  ASSERT_TRUE(f.open(dir.file("a").c_str(), 1));
  // Opening over an open file must switch to the new one: size 2 belongs to "b", while "a" would
  // give 4.
  ASSERT_TRUE(f.open(dir.file("b").c_str(), 1));
  EXPECT_EQ(f.getSize(), 2);
}

}  // namespace
