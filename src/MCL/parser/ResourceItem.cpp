/*
 * Owns one file's record and passes news of its arrival to the package.
 */
#include "MCL/parser/ResourceItem.h"

#include "MCL/parser/ResourcePackage.h"

namespace qel {

ResourceItem::ResourceItem(std::unique_ptr<ResourceItemRecord> record)
    : d_(record ? std::move(record) : std::make_unique<ResourceItemRecord>()) {}
ResourceItem::~ResourceItem() = default;

void ResourceItem::setAvailable(bool available) {
  // The atomic exchange lets just one of several concurrent callers see the change from false to
  // true.
  const bool was = available_.exchange(available);
  if (was || !available) return;
  if (auto package = d_->package.lock()) package->updateReadyState();
}

}  // namespace qel
