// Raw image bundles on arbitrary bytes: the first byte is the number of index
// entries, then 16 bytes per entry (offset, size, width, height as little-endian
// int32), then the bundle file. Every image is read, as the texture book does.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "MCL/parser/RawImageBundleResourcePackage.h"
#include "MCL/parser/ResourceItem.h"
#include "MapEngine/Texture/RawImageBundleCache.h"
#include "base/Surface.h"
#include "FuzzSupport.h"

namespace {

// Holds the path of one temporary file that the whole process shares: start-up creates it and an
// exit handler unlinks it. Each run overwrites the file with the input's tail, registers the index
// entries and the file in a package, and hands that to a cache. After loading, the total decoded
// bytes must stay within a fixed multiple of the file's bytes.
std::string bundlePath;

int32_t readInt32(const uint8_t* p) {
  uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  int32_t out;
  // Copying the bits keeps the sign: FF FF FF FF reads as -1, so negative offsets and sizes occur
  // too.
  std::memcpy(&out, &v, sizeof out);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qel::logSetEnabled(false);
  char pattern[] = "/tmp/qel_bundle_fuzz_XXXXXX";
  const int fd = mkstemp(pattern);
  if (fd < 0) std::abort();
  close(fd);
  bundlePath = pattern;
  std::atexit([] { unlink(bundlePath.c_str()); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t count = data[0];
  // Two entries need at least 33 bytes; exactly 33 leaves an empty bundle file.
  if (size < 1 + count * 16) return 0;
  auto package = std::make_shared<qel::RawImageBundleResourcePackage>("/tmp", 7, "ICONS", "icons", "1");
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* e = data + 1 + i * 16;
    auto item = std::make_unique<qel::RawImageBundleItem>();
    item->code = "i" + std::to_string(i);
    item->offset = readInt32(e);
    item->size = readInt32(e + 4);
    item->width = readInt32(e + 8);
    item->height = readInt32(e + 12);
    package->addImageItem(std::move(item));
  }
  const size_t fileStart = 1 + count * 16;
  // Truncates, so a shorter input keeps no bytes of the previous run.
  FILE* f = std::fopen(bundlePath.c_str(), "wb");
  if (!f) std::abort();
  std::fwrite(data + fileStart, 1, size - fileStart, f);
  std::fclose(f);
  auto record = std::make_unique<qel::ResourceItemRecord>();
  record->fullPath = bundlePath;
  record->code = "ICONS";
  record->fileName = "icons.bin";
  package->addResource(std::make_shared<qel::ResourceItem>(std::move(record)));

  qel::RawImageBundleCache cache;
  if (!cache.Initialize(std::move(package))) return 0;
  cache.LoadAllImages();
  int64_t decoded = 0;
  for (const auto& [code, surface] : cache.images()) decoded += int64_t{surface->pitch} * surface->height;
  // With an empty file the bound is 0, so no image may have decoded to any bytes.
  qel::fuzz::require(decoded <= int64_t(size - fileStart) * qel::kBundleDecodedFactor);
  cache.GetImage("i0");
  return 0;
}
