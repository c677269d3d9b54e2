// Reads the images of a raw image bundle: uncompressed RGBA pixels back to
// back in one file, located by the package's index of offset, size, width
// and height per image code.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "base/qel_file_linux.h"

namespace qel {

class RawImageBundleResourcePackage;
class Surface;
struct RawImageBundleItem;

class RawImageBundleCache {
 public:
  RawImageBundleCache();
  ~RawImageBundleCache();
  RawImageBundleCache(const RawImageBundleCache&) = delete;
  RawImageBundleCache& operator=(const RawImageBundleCache&) = delete;

  // Opens the package's bundle file (the first of its files).
  bool Initialize(std::shared_ptr<RawImageBundleResourcePackage>&& package);
  // Reads exactly `length` bytes at `offset`; a short read fails.
  bool GetImageDataFromFile(uint32_t offset, uint8_t* pixels, uint32_t length);
  // Null when the entry's size is not width x height x 4 or its bytes cannot be read.
  std::shared_ptr<Surface> CreateSurface(const RawImageBundleItem& item);
  // Stops at the first image that cannot be read; the images read before stay.
  bool LoadAllImages();
  std::shared_ptr<Surface> GetImage(const std::string& code);
  void Uninitialize();

  const std::map<std::string, std::shared_ptr<Surface>>& images() const { return images_; }

 private:
  std::shared_ptr<RawImageBundleResourcePackage> package_;
  CQelFile file_;
  std::map<std::string, std::shared_ptr<Surface>> images_;
  // Pixel bytes handed out so far. The index may point many entries at the
  // same bytes; the total is bounded by the file's size times
  // kBundleDecodedFactor and by kMaxBundleDecodedBytes.
  int64_t decodedBytes_ = 0;
};

constexpr int64_t kBundleDecodedFactor = 4;
constexpr int64_t kMaxBundleDecodedBytes = int64_t{256} << 20;

}  // namespace qel
