// File-system helpers for disk space, directory sizes and recursive removal.
#pragma once

#include <cstdint>

class FileUtil {
 public:
  // Bytes available to unprivileged users; all bits set when statfs fails
  // (logged unless the caller has already reported the failure).
  static uint64_t getAvailableDiskSpace(const char* path, bool logFailure = true);
  // Sum of the sizes of all non-directory entries below the path.
  static uint64_t getDirectorySize(const char* path);
  static bool removePath(const char* path);
  // Removes the tree below the path (and the path itself unless keeping
  // directories, which are then only emptied). Symbolic links are removed,
  // never followed.
  static bool removeDirectoryTree(const char* path, bool keepDirectories);
  // Removes every file whose name contains the text, in all subdirectories.
  static bool removeFilesContaining(const char* path, const char* text);
};
