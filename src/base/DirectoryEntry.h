// Small helpers shared by the directory walks of the file helpers.
#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <memory>
#include <string>

namespace qel::fs {

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

inline bool isDotEntry(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

inline std::string joinPath(const char* dir, const char* name) {
  std::string full(dir);
  if (full.empty() || full.back() != '/') full += '/';
  full += name;
  return full;
}

// True for a real directory; a symbolic link never counts as one, so that
// walks and removals never leave the tree they were given.
inline bool isRealDirectory(const std::string& fullPath, const struct dirent* e) {
  if (e->d_type == DT_DIR) return true;
  if (e->d_type != DT_UNKNOWN) return false;
  struct stat st {};
  return lstat(fullPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace qel::fs
