/*
 * Keeps an index of images by code inside the private record that the base class owns. The
 * constructor hands the base a derived record, and the other methods cast it back to reach the
 * index.
 */
#include "MCL/parser/RawImageBundleResourcePackage.h"

#include "MCL/parser/ResourcePackagePrivate.h"

namespace qel {

namespace {

// The cast is unchecked; it holds because the only constructor installs this derived record.
RawImageBundleResourcePackagePrivate& bundle(const std::unique_ptr<ResourcePackagePrivate>& d) {
  return static_cast<RawImageBundleResourcePackagePrivate&>(*d);
}

}  // namespace

RawImageBundleResourcePackage::RawImageBundleResourcePackage(const std::string& rootDir, uint32_t id,
                                                             const std::string& code, const std::string& name,
                                                             const std::string& version)
    : ResourcePackage(std::make_unique<RawImageBundleResourcePackagePrivate>(), rootDir, id, code, name, version,
                      kPackageRawImageBundle) {
  bundle(d_).imageItems.max_load_factor(1.0f);
}

RawImageBundleResourcePackage::~RawImageBundleResourcePackage() = default;

const std::unordered_map<std::string, std::unique_ptr<RawImageBundleItem>>&
RawImageBundleResourcePackage::getImageItems() const {
  return bundle(d_).imageItems;
}

const RawImageBundleItem* RawImageBundleResourcePackage::findImageItem(const std::string& code) const {
  const auto& items = bundle(d_).imageItems;
  auto it = items.find(code);
  return it == items.end() ? nullptr : it->second.get();
}

// Null is ignored. Replacing an item destroys the old one, so a pointer from findImageItem for
// that code then dangles.
void RawImageBundleResourcePackage::addImageItem(std::unique_ptr<RawImageBundleItem> item) {
  if (!item) return;
  const std::string code = item->code;
  bundle(d_).imageItems[code] = std::move(item);
}

}  // namespace qel
