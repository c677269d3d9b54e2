/*
 * Measures free space and walks directory trees to add up sizes or remove entries. Each walk calls
 * itself for real subdirectories and keeps the parent's directory stream open meanwhile, so depth
 * costs descriptors. The removing walks carry on after a failed entry, and their true means only
 * that the top directory was opened.
 */
#include "base/FileUtil.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "base/DirectoryEntry.h"
#include <string>

#include "base/Log.h"

namespace {

using qel::fs::DirPtr;
using qel::fs::isDotEntry;
using qel::fs::isRealDirectory;
using qel::fs::joinPath;

constexpr const char* kTag = "FileUtil";


}  // namespace

uint64_t FileUtil::getAvailableDiskSpace(const char* path, bool logFailure) {
  struct statfs fs {};
  int rc = path ? statfs(path, &fs) : -1;
  if (rc != 0) {
    if (logFailure) qel::logError(kTag, "statfs error: %d", rc);
    // This exceeds every real size, so callers must test for it before comparing it with the space
    // they need.
    return ~static_cast<uint64_t>(0);
  }
  // Both factors are widened first: 2,000,000 blocks of 4096 bytes make 8,192,000,000, which does
  // not fit in 32 bits.
  return static_cast<uint64_t>(fs.f_bavail) * static_cast<uint64_t>(fs.f_bsize);
}

uint64_t FileUtil::getDirectorySize(const char* path) {
  DirPtr dir(path ? opendir(path) : nullptr);
  if (!dir) {
    qel::logError(kTag, "Cannot open %s\n", path ? path : "(null)");
    return 0;
  }
  uint64_t total = 0;
  while (struct dirent* e = readdir(dir.get())) {
    if (isDotEntry(e->d_name)) continue;
    const std::string full = joinPath(path, e->d_name);
    if (isRealDirectory(full, e)) {
      total += getDirectorySize(full.c_str());
    } else {
      struct stat st {};
      // lstat counts a link by its own length, not its target's. An entry that has vanished since
      // readdir adds nothing.
      if (lstat(full.c_str(), &st) == 0) total += static_cast<uint64_t>(st.st_size);
    }
  }
  return total;
}

bool FileUtil::removePath(const char* path) { return path && std::remove(path) >= 0; }

bool FileUtil::removeDirectoryTree(const char* path, bool keepDirectories) {
  DirPtr dir(path ? opendir(path) : nullptr);
  if (!dir) {
    qel::logError(kTag, "Cannot open %s\n", path ? path : "(null)");
    return false;
  }
  while (struct dirent* e = readdir(dir.get())) {
    if (isDotEntry(e->d_name)) continue;
    const std::string full = joinPath(path, e->d_name);
    if (!isRealDirectory(full, e)) {
      if (std::remove(full.c_str()) != 0) qel::logError(kTag, "remove file failed %s\n", e->d_name);
    } else if (keepDirectories) {
      removeDirectoryTree(full.c_str(), true);
    } else if (rmdir(full.c_str()) != 0) {
      qel::logError(kTag, "remove directory failed, path:%s\n", full.c_str());
      removeDirectoryTree(full.c_str(), false);
    }
  }
  // The stream is closed before its directory is removed.
  dir.reset();
  if (!keepDirectories) rmdir(path);
  return true;
}

bool FileUtil::removeFilesContaining(const char* path, const char* text) {
  DirPtr dir(path ? opendir(path) : nullptr);
  if (!dir) {
    qel::logError(kTag, "Cannot open %s\n", path ? path : "(null)");
    return false;
  }
  const char* needle = text ? text : "";
  while (struct dirent* e = readdir(dir.get())) {
    if (isDotEntry(e->d_name)) continue;
    const std::string full = joinPath(path, e->d_name);
    if (isRealDirectory(full, e)) {
      // Directories are entered whatever their name; only other entries are tested against the
      // text, byte for byte and case-sensitively.
      removeFilesContaining(full.c_str(), needle);
    } else if (std::strstr(e->d_name, needle) != nullptr) {
      std::remove(full.c_str());
    }
  }
  return true;
}
