// A raw image bundle written by the test: solid-colour RGBA images back to
// back in one file, and the package that indexes them.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "MCL/parser/RawImageBundleResourcePackage.h"
#include "MCL/parser/ResourceItem.h"

namespace qel::test {

struct BundleImage {
  std::string code;
  int width, height;
  uint8_t r, g, b, a;
};

class BundleFixture {
 public:
  BundleFixture() {
    char pattern[] = "/tmp/qel_bundle_XXXXXX";
    if (mkdtemp(pattern)) dir = pattern;
    path = dir + "/icons.bin";
  }
  ~BundleFixture() {
    if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
  }

  // Writes the images and returns a package indexing them; `extra` entries
  // are indexed without bytes of their own.
  std::shared_ptr<RawImageBundleResourcePackage> write(const std::string& code, const std::vector<BundleImage>& images,
                                                       const std::vector<RawImageBundleItem>& extra = {}) {
    std::vector<uint8_t> bytes(16, 0xEE);  // bytes before the first image are not read
    auto package = std::make_shared<RawImageBundleResourcePackage>(dir, 7, code, "icons", "1");
    for (const BundleImage& image : images) {
      auto item = std::make_unique<RawImageBundleItem>();
      item->code = image.code;
      item->offset = static_cast<int32_t>(bytes.size());
      item->size = image.width * image.height * 4;
      item->width = image.width;
      item->height = image.height;
      for (int i = 0; i < image.width * image.height; ++i) {
        bytes.insert(bytes.end(), {image.r, image.g, image.b, image.a});
      }
      package->addImageItem(std::move(item));
    }
    for (const RawImageBundleItem& item : extra) package->addImageItem(std::make_unique<RawImageBundleItem>(item));
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f) {
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
    auto record = std::make_unique<ResourceItemRecord>();
    record->fullPath = path;
    record->code = code;
    record->fileName = "icons.bin";
    package->addResource(std::make_shared<ResourceItem>(std::move(record)));
    return package;
  }

  std::string dir;
  std::string path;
};

}  // namespace qel::test
