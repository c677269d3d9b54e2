/*
 * Wraps one stdio FILE as a stream that can be read, written and repositioned. open() turns mode
 * bits into a stdio mode, measures the file once and leaves the position at the start; later
 * writes do not update that size. Reads, writes and seeks then share the one handle until close()
 * or the destructor releases it.
 */
#include "base/qel_file_linux.h"

#include <sys/stat.h>

#include "base/Log.h"

namespace qel {

CQelFile::~CQelFile() {
  if (mFile && !mBorrowed) std::fclose(mFile);
}

const char* CQelFile::modeString(unsigned mode) {
  // kAppend counts only together with kCreate, and kText alone gives "r".
  const bool create = (mode & kCreate) != 0;
  const bool append = (mode & kAppend) != 0;
  if (create && append) return (mode & kRead) ? "a+" : "a";
  if (create) return (mode & kRead) ? "w+" : "w";
  return (mode & kWrite) ? "r+" : "r";
}

bool CQelFile::open(const char* path, unsigned mode) {
  QEL_ASSERT(path != nullptr);
  if (!path) return false;
  // Re-opening must not leak the previous handle.
  if (mFile) close();

  FILE* file = std::fopen(path, modeString(mode));
  if (!file) return false;

  // stdio opens directories for reading on Linux; they are not streams.
  struct stat st {};
  if (fstat(fileno(file), &st) != 0 || S_ISDIR(st.st_mode)) {
    std::fclose(file);
    return false;
  }

  long size = 0;
  // The size is the position at the end; if seeking or ftell fails it stays 0 and the open still
  // succeeds.
  if (std::fseek(file, 0, SEEK_END) == 0) {
    size = std::ftell(file);
    if (size < 0) size = 0;
  }
  std::fseek(file, 0, SEEK_SET);

  mFile = file;
  mSize = static_cast<int32_t>(size);
  mBaseOffset = 0;
  mBorrowed = false;
  return true;
}

int CQelFile::close() {
  int result = 0;
  if (mFile && !mBorrowed) result = std::fclose(mFile);
  mFile = nullptr;
  mBaseOffset = 0;
  mSize = 0;
  mBorrowed = false;
  return result;
}

int64_t CQelFile::tell() const { return mFile ? std::ftell(mFile) : -1; }

bool CQelFile::setPosition(int64_t offset, int origin) {
  QEL_ASSERT(mFile != nullptr);
  if (!mFile) return false;
  int rc;
  if (origin == kFromCurrent) {
    rc = std::fseek(mFile, static_cast<long>(offset), SEEK_CUR);
  } else if (origin == kFromStart) {
    rc = std::fseek(mFile, static_cast<long>(mBaseOffset + offset), SEEK_SET);
  } else {
    rc = std::fseek(mFile, static_cast<long>(offset), SEEK_END);
  }
  return rc == 0;
}

size_t CQelFile::read(void* buffer, size_t count) {
  QEL_ASSERT(mFile != nullptr);
  // Once end of file is flagged, reads give 0 until a successful seek clears the flag.
  if (!mFile || count == 0 || !buffer || std::feof(mFile)) return 0;
  size_t n = std::fread(buffer, 1, count, mFile);
  // Clearing the error flag lets a later read try again.
  if (n == 0 && std::ferror(mFile)) std::clearerr(mFile);
  return n;
}

size_t CQelFile::write(const void* buffer, size_t count) {
  QEL_ASSERT(mFile != nullptr);
  if (!mFile || count == 0 || !buffer) return 0;
  return std::fwrite(buffer, 1, count, mFile);
}

int CQelFile::flush() { return mFile ? std::fflush(mFile) : EOF; }

}  // namespace qel
