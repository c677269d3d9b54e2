// Small fixtures for the configuration tests: a scratch directory and file helpers.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "base/FileSystem.h"
#include "base/FileUtil.h"

namespace qel::test {

class ScratchDir {
 public:
  ScratchDir() {
    // mkdtemp writes the chosen name into this array, so it must be a writable copy and not a
    // literal.
    char pattern[] = "/tmp/qel_mcl_XXXXXX";
    const char* made = mkdtemp(pattern);
    EXPECT_NE(made, nullptr);
    path_ = made ? made : "/tmp";
  }
  ~ScratchDir() { FileUtil::removeDirectoryTree(path_.c_str(), false); }
  // Each object removes its directory when destroyed; a copy would remove it under the other.
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline void writeFile(const std::string& path, const std::string& bytes) {
  const size_t slash = path.find_last_of('/');
  // Parent directories are created first, as ofstream creates only the file.
  if (slash != std::string::npos) makeDirectories(path.substr(0, slash).c_str());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::string readFile(const std::string& path) {
  // A file that cannot be opened reads as an empty string, the same as an empty file.
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline bool isDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace qel::test
