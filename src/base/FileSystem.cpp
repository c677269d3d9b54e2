/*
 * Wraps POSIX and stdio calls in helpers that turn a null path into a failure result before any
 * system call. Larger operations build on smaller ones: makeDirectories repeats makeDirectory for
 * each prefix, and moveFile falls back on copyFile. A listing keeps its state in a FindHandle:
 * findFirstFile opens it and returns the first match, findNextFile advances it through the same
 * nextMatch, and findClose ends it.
 */
#include "base/FileSystem.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "base/DirectoryEntry.h"

namespace {

using qel::fs::DirPtr;
using qel::fs::isDotEntry;
using qel::fs::isRealDirectory;
using qel::fs::joinPath;

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// Directory flag of a listed entry, following links as a listing does.
bool isListedDirectory(const std::string& dir, const struct dirent* e) {
  // The type in the entry usually saves a stat. Links and entries of unknown type need one, and a
  // dangling link then counts as a file.
  if (e->d_type == DT_DIR) return true;
  if (e->d_type != DT_UNKNOWN && e->d_type != DT_LNK) return false;
  struct stat st {};
  return stat(joinPath(dir.c_str(), e->d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

namespace qel {

struct FindHandle {
  DirPtr dir;
  std::string path;  // without its trailing '/'
  size_t callerPathLength = 0;
};

bool fileExists(const char* path) {
  struct stat st {};
  return path && stat(path, &st) == 0;
}

uint64_t getFileSize(const char* path) {
  struct stat st {};
  if (!path || stat(path, &st) != 0) return 0;
  return static_cast<uint64_t>(st.st_size);
}

uint32_t getOpenFileSize(FILE* file) {
  if (!file) return 0;
  long previous = std::ftell(file);
  std::fseek(file, 0, SEEK_END);
  uint32_t size = static_cast<uint32_t>(std::ftell(file));
  // When the position could not be read, the stream is left at its start.
  std::fseek(file, previous < 0 ? 0 : previous, SEEK_SET);
  return size;
}

bool removeFile(const char* path) { return path && std::remove(path) == 0; }

bool removeDirectory(const char* path) { return path && rmdir(path) == 0; }

bool makeDirectory(const char* path) {
  if (!path) return false;
  struct stat st {};
  if (stat(path, &st) != 0) {
    // EEXIST counts as success because another process may create the path between the stat and
    // the mkdir.
    return mkdir(path, 0775) == 0 || errno == EEXIST;
  }
  if (S_ISDIR(st.st_mode)) return true;
  errno = ENOTDIR;
  return false;
}

bool makeDirectories(const char* path) {
  if (!path) return false;
  std::string copy(path);
  // Starting at 1 skips a leading '/', and only the first of repeated slashes counts: "/a//b"
  // makes "/a" in the loop and "/a//b" after it.
  for (size_t i = 1; i < copy.size(); ++i) {
    if (copy[i] != '/' || copy[i - 1] == '/') continue;
    // Cuts the string in place so that c_str() yields just this prefix; the slash goes back before
    // the result is tested.
    copy[i] = '\0';
    bool ok = makeDirectory(copy.c_str());
    copy[i] = '/';
    if (!ok) return false;
  }
  if (!makeDirectory(copy.c_str())) return false;
  // makeDirectory accepts EEXIST without looking at what is there, so this confirms a directory.
  struct stat st {};
  return stat(copy.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool removeFilesInDirectory(const char* path) {
  if (!path) return false;
  DirPtr dir(opendir(path));
  if (!dir) return false;
  const std::string base(path);
  bool allRemoved = true;
  while (struct dirent* e = readdir(dir.get())) {
    if (isDotEntry(e->d_name) || isRealDirectory(joinPath(base.c_str(), e->d_name), e)) continue;
    if (std::remove(joinPath(path, e->d_name).c_str()) != 0) allRemoved = false;
  }
  return allRemoved;
}

bool replaceFile(const char* from, const char* to) {
  if (!from || !to) return false;
  struct stat st {};
  // std::remove also takes an empty directory, which rename would not replace with a file. Its
  // result is ignored; the rename decides the outcome.
  if (stat(to, &st) == 0) std::remove(to);
  return std::rename(from, to) == 0;
}

bool copyFile(const char* source, const char* target, int flags) {
  if (!source || !target) return false;
  if (flags & kCopyNoOverwrite) {
    FilePtr existing(std::fopen(target, "rb"));
    if (existing) return false;
  }

  FilePtr in(std::fopen(source, "rb"));
  if (!in) return false;
  struct stat srcStat {};
  // On Linux, fopen can open a directory for reading, so the type is checked before the target is
  // touched.
  if (fstat(fileno(in.get()), &srcStat) != 0 || S_ISDIR(srcStat.st_mode)) return false;

  // Opening the source itself for writing would truncate it.
  struct stat dstStat {};
  // Device and inode together identify a file, so this also catches hard links, symbolic links and
  // other spellings of the path, which comparing strings would miss.
  if (stat(target, &dstStat) == 0 && dstStat.st_dev == srcStat.st_dev && dstStat.st_ino == srcStat.st_ino) {
    return false;
  }

  FilePtr out(std::fopen(target, "wb"));
  if (!out) return false;
  // Remembered for the cleanup after a failed copy, which must not delete a device or pipe given
  // as the target.
  const bool targetIsRegular = fstat(fileno(out.get()), &dstStat) == 0 && S_ISREG(dstStat.st_mode);

  bool ok = true;
  char block[4096];
  for (;;) {
    size_t n = std::fread(block, 1, sizeof block, in.get());
    if (n > 0 && std::fwrite(block, 1, n, out.get()) != n) {
      ok = false;
      break;
    }
    // A short read means end of file or an error, and ferror tells which. A 10000-byte file is
    // read as 4096, 4096 and 1808; one of 8192 ends on a read of 0.
    if (n < sizeof block) {
      if (std::ferror(in.get())) ok = false;
      break;
    }
  }
  // Closing flushes buffered data, so a full disk may show only here. release() keeps FilePtr from
  // closing the stream a second time.
  if (std::fclose(out.release()) != 0) ok = false;
  if (std::fclose(in.release()) != 0) ok = false;
  // A partial copy must not pass for the file.
  if (!ok && targetIsRegular) std::remove(target);
  return ok;
}

bool copyFile(const char* source, const char* target, bool noOverwrite) {
  return copyFile(source, target, noOverwrite ? kCopyNoOverwrite : 0);
}

bool moveFile(const char* source, const char* target) {
  if (!source || !target) return false;
  if (std::rename(source, target) == 0) return true;
  // Rename cannot cross file systems. Flag 0 lets the copy overwrite an existing target, as a
  // rename would.
  if (!copyFile(source, target, 0)) return false;
  return std::remove(source) == 0;
}

// Remembers only the last star and lets it cover as little as possible. For "*ab" and "aab", the
// star first covers nothing, 'b' fails against the second 'a', so the star takes one byte and "ab"
// then matches.
bool matchWildcard(const char* pattern, const char* name) {
  if (!pattern || !name) return false;
  const char* star = nullptr;  // last '*' seen in the pattern
  const char* resume = nullptr;  // name position that star currently covers up to
  while (*name) {
    if (*pattern == '*') {
      star = pattern++;
      resume = name;
    } else if (*pattern == '?' || *pattern == *name) {
      ++pattern;
      ++name;
    } else if (star) {
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == '\0';
}

namespace {

bool nextMatch(FindHandle* handle, const char* pattern, FindEntry* entry) {
  while (struct dirent* e = readdir(handle->dir.get())) {
    bool isDir = isListedDirectory(handle->path, e);
    if (isDir || matchWildcard(pattern ? pattern : "*", e->d_name)) {
      if (entry) {
        // At most 255 bytes are copied, which leaves room for the terminator.
        const size_t n = strnlen(e->d_name, sizeof entry->name - 1);
        std::memcpy(entry->name, e->d_name, n);
        entry->name[n] = '\0';
        entry->isDirectory = isDir;
      }
      return true;
    }
  }
  // Reached at the end of the directory or on a read error; the entry is cleared so no earlier
  // name lingers.
  if (entry) *entry = FindEntry();
  return false;
}

}  // namespace

bool findFirstFile(const char* directory, const char* pattern, FindHandle** handle, FindEntry* entry) {
  if (handle) *handle = nullptr;
  if (entry) *entry = FindEntry();
  if (!directory || !handle) return false;
  auto found = std::make_unique<FindHandle>();
  found->dir.reset(opendir(directory));
  if (!found->dir) return false;
  found->callerPathLength = std::strlen(directory);
  found->path = directory;
  while (found->path.size() > 1 && found->path.back() == '/') found->path.pop_back();
  // Without a match, the unique_ptr closes the directory and the caller's handle stays null, so
  // there is nothing to close.
  if (!nextMatch(found.get(), pattern, entry)) return false;
  *handle = found.release();
  return true;
}

bool findNextFile(FindHandle* handle, const char* pattern, FindEntry* entry) {
  // The handle does not store the pattern, so the caller passes it on every call.
  if (handle) return nextMatch(handle, pattern, entry);
  if (entry) *entry = FindEntry();
  return false;
}

void getFindFileName(const FindEntry* entry, char* buffer, size_t size) {
  if (!buffer || size == 0) return;
  buffer[0] = '\0';
  if (!entry) return;
  // strncat appends, hence the emptied buffer, and adds a terminator beyond its count: size 4
  // turns "readme" into "rea".
  std::strncat(buffer, entry->name, size - 1);
}

bool isFindDirectory(const FindEntry* entry) { return entry && entry->isDirectory; }

void findClose(FindHandle* handle) { delete handle; }

}  // namespace qel

bool deleteDirectoryFiles(const char* path, bool recursive) {
  if (!path) return false;
  DirPtr dir(opendir(path));
  if (!dir) return false;
  const std::string base(path);
  while (struct dirent* e = readdir(dir.get())) {
    if (isDotEntry(e->d_name)) continue;
    const std::string full = joinPath(path, e->d_name);
    if (isRealDirectory(full, e)) {
      // The result is dropped: a subdirectory that cannot be opened does not stop the walk or
      // change what the caller gets.
      if (recursive) deleteDirectoryFiles(full.c_str(), true);
    } else {
      std::remove(full.c_str());
    }
  }
  return true;
}
