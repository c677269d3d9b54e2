// A tiny tmpfs mounted in a scratch folder, to see what the engine does when
// the disk is full. Mounting needs the privilege to do so: tests skip when
// `ok` is false.
#pragma once

#include <stdlib.h>
#include <sys/mount.h>
#include <unistd.h>

#include <string>

namespace qel::test {

class SmallFileSystem {
 public:
  explicit SmallFileSystem(const char* size = "2m") {
    char tmpl[] = "/tmp/qel_smallfs_XXXXXX";
    if (const char* d = mkdtemp(tmpl)) path = d;
    const std::string options = std::string("size=") + size;
    ok = !path.empty() && ::mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallFileSystem() {
    if (ok) ::umount2(path.c_str(), MNT_DETACH);
    if (!path.empty()) ::rmdir(path.c_str());
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  std::string path;
  bool ok = false;
};

}  // namespace qel::test
