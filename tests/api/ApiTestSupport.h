// Fixtures of the API tests: the sample map written by qel-sample-map into a
// scratch folder, and a small PNG reader for the pictures qel-render writes.
#pragma once

#include <png.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/FileUtil.h"

namespace qel::test {

class SampleMapDir {
 public:
  SampleMapDir() {
    char tmpl[] = "/tmp/qel_api_XXXXXX";
    const char* d = mkdtemp(tmpl);
    base = d ? d : "";
    path = base + "/map";
    const std::string command = std::string(QEL_SAMPLE_MAP_TOOL) + " " + path + " > /dev/null";
    ok = !base.empty() && std::system(command.c_str()) == 0;
  }
  ~SampleMapDir() {
    if (!base.empty()) FileUtil::removeDirectoryTree(base.c_str(), false);
  }
  std::string base;
  std::string path;
  bool ok = false;
};

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;  // rows from the top
  std::array<int, 4> at(int x, int y) const {
    const uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
};

inline bool readPng(const std::string& path, Picture* out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGBA;
  out->width = static_cast<int>(image.width);
  out->height = static_cast<int>(image.height);
  out->rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out->rgba.data(), 0, nullptr)) {
    png_image_free(&image);
    return false;
  }
  return true;
}

// True when every channel is within tolerance of the expected colour.
inline bool near(const std::array<int, 4>& c, int r, int g, int b, int tolerance = 16) {
  return std::abs(c[0] - r) <= tolerance && std::abs(c[1] - g) <= tolerance && std::abs(c[2] - b) <= tolerance;
}

}  // namespace qel::test
