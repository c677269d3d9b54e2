/*
 * Turns index entries into GL_RGBA surfaces by seeking in one open file and reading the pixels
 * straight into the surface's memory. Initialize has to succeed first, since it supplies the index
 * and opens the file. GetImage fills the image map on demand and LoadAllImages fills it in one
 * pass; both go through CreateSurface, which checks the entry and counts its bytes against a
 * budget. Uninitialize drops the file, the map, the count and the package together.
 */
#include "MapEngine/Texture/RawImageBundleCache.h"

#include <GLES2/gl2.h>

#include <algorithm>

#include "MCL/parser/RawImageBundleResourcePackage.h"
#include "base/Log.h"
#include "base/Surface.h"

namespace qel {

RawImageBundleCache::RawImageBundleCache() = default;

RawImageBundleCache::~RawImageBundleCache() { Uninitialize(); }

bool RawImageBundleCache::Initialize(std::shared_ptr<RawImageBundleResourcePackage>&& package) {
  if (!package) return false;
  package_ = std::move(package);
  const auto& files = package_->getResources();
  if (files.empty() || !files.front()) return false;
  const std::string& path = files.front()->getFullPath();
  if (!file_.open(path.c_str(), CQelFile::kRead | CQelFile::kText)) {
    QEL_LOG_LOCATED("fail to open file, path:%s", path.c_str());
    return false;
  }
  return true;
}

bool RawImageBundleCache::GetImageDataFromFile(uint32_t offset, uint8_t* pixels, uint32_t length) {
  if (!file_.isOpen()) {
    QEL_LOG_LOCATED("file not opened");
    return false;
  }
  if (!file_.setPosition(offset, IOAccessor::kFromStart)) {
    QEL_LOG_LOCATED("fail to seek file");
    return false;
  }
  const size_t got = file_.read(pixels, length);
  if (got != length) {
    QEL_LOG_LOCATED("fail to read file");
    return false;
  }
  return true;
}

// A 10x20 image needs size 800, as 800 / 4 = 200 = 10 x 20. The remainder test is there because
// the division alone would also accept 803.
std::shared_ptr<Surface> RawImageBundleCache::CreateSurface(const RawImageBundleItem& item) {
  // The index is downloaded text: its size must be exactly the pixels of its size.
  // width x height fits int64 for any two int32 values; times 4 it may not.
  if (item.width <= 0 || item.height <= 0 || item.offset < 0 || item.size % 4 != 0 ||
      int64_t{item.width} * item.height != int64_t{item.size} / 4) {
    QEL_LOG_LOCATED("bad image entry, code:%s size:%d (%dx%d)", item.code.c_str(), item.size, item.width,
                    item.height);
    return nullptr;
  }
  // Checked before the pixels are allocated: an index entry is downloaded text
  // and may ask for far more than the file holds or the budget allows.
  if (!file_.isOpen()) {
    QEL_LOG_LOCATED("file not opened");
    return nullptr;
  }
  const int64_t fileSize = file_.getSize();
  // Added in int64 so that a large offset plus size cannot wrap. An entry ending exactly at the
  // end of the file is accepted.
  if (int64_t{item.offset} + item.size > fileSize) {
    QEL_LOG_LOCATED("fail to read file");
    return nullptr;
  }
  // A file of 1 MiB allows 4 MiB of pixels in total; from 64 MiB upward the fixed cap of 256 MiB
  // decides.
  const int64_t allowed = std::min(kMaxBundleDecodedBytes, fileSize * kBundleDecodedFactor);
  if (decodedBytes_ + item.size > allowed) {
    QEL_LOG_LOCATED("decoded images exceed %lld bytes, code:%s", static_cast<long long>(allowed), item.code.c_str());
    return nullptr;
  }
  auto surface = std::make_shared<Surface>(GL_RGBA, item.width, item.height);
  // The read fills one contiguous block, so the rows must follow each other without padding.
  if (surface->empty() || surface->pitch != item.width * 4) return nullptr;
  if (!GetImageDataFromFile(static_cast<uint32_t>(item.offset), surface->pixels, static_cast<uint32_t>(item.size))) {
    return nullptr;
  }
  // Counted only after a successful read, so a failed entry uses none of the budget. Only
  // Uninitialize sets the count back.
  decodedBytes_ += item.size;
  return surface;
}

bool RawImageBundleCache::LoadAllImages() {
  if (!package_) return false;
  for (const auto& [code, item] : package_->getImageItems()) {
    if (!item) return false;
    std::shared_ptr<Surface> surface = CreateSurface(*item);
    if (!surface) return false;
    images_[code] = std::move(surface);
  }
  return true;
}

// A failed image is not remembered, so the next call for its code tries the file again.
std::shared_ptr<Surface> RawImageBundleCache::GetImage(const std::string& code) {
  auto it = images_.find(code);
  if (it != images_.end()) return it->second;
  if (!package_) return nullptr;
  const RawImageBundleItem* item = package_->findImageItem(code);
  if (!item) return nullptr;
  std::shared_ptr<Surface> surface = CreateSurface(*item);
  if (!surface) return nullptr;
  images_[code] = surface;
  return surface;
}

// Can run twice, which matters because the destructor calls it again. Surfaces still shared by
// callers outlive the map.
void RawImageBundleCache::Uninitialize() {
  if (file_.isOpen()) file_.close();
  images_.clear();
  decodedBytes_ = 0;
  package_.reset();
}

}  // namespace qel
