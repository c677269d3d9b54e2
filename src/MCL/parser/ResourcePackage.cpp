/*
 * Holds a package's items and works out when it becomes ready. Items are added first; later each
 * one that turns available calls updateReadyState, which sets the ready flag once and notifies the
 * listeners. The flag and the listener list have separate mutexes, never held together here, while
 * the item containers are read and filled without a lock, so adding must be finished before other
 * threads use the package.
 */
#include "MCL/parser/ResourcePackage.h"

#include <algorithm>

#include "MCL/parser/ResourcePackageListener.h"
#include "MCL/parser/ResourcePackagePrivate.h"
#include "MCL/util/ConfigurationUtil.h"

namespace qel {

ResourcePackage::ResourcePackage(const std::string& rootDir, uint32_t id, const std::string& code,
                                 const std::string& name, const std::string& version, int32_t packageType)
    : ResourcePackage(std::make_unique<ResourcePackagePrivate>(), rootDir, id, code, name, version,
                      packageType) {}

ResourcePackage::ResourcePackage(std::unique_ptr<ResourcePackagePrivate> d, const std::string& rootDir,
                                 uint32_t id, const std::string& code, const std::string& name,
                                 const std::string& version, int32_t packageType)
    : d_(std::move(d)) {
  // Copying is deleted, so this address stays right for the package's whole life.
  d_->owner = this;
  d_->items.max_load_factor(1.0f);
  d_->rootDir = rootDir;
  d_->id = id;
  d_->code = code;
  d_->name = name;
  d_->version = version;
  d_->packageType = packageType;
}

ResourcePackage::~ResourcePackage() = default;

const std::vector<std::shared_ptr<ResourceItem>>& ResourcePackage::getResources() const { return d_->resources; }
const std::unordered_map<std::string, std::shared_ptr<ResourceItem>>& ResourcePackage::getItems() const {
  return d_->items;
}
std::shared_ptr<ResourceItem> ResourcePackage::findItem(const std::string& code) const {
  auto it = d_->items.find(code);
  return it == d_->items.end() ? nullptr : it->second;
}
std::string ResourcePackage::getItemPath(const std::string& code) const {
  auto it = d_->items.find(code);
  return it == d_->items.end() ? std::string() : it->second->getFullPath();
}
const std::string& ResourcePackage::getRootDir() const { return d_->rootDir; }
uint32_t ResourcePackage::getId() const { return d_->id; }
const std::string& ResourcePackage::getCode() const { return d_->code; }
int32_t ResourcePackage::getBundleType() const { return d_->packageType; }
const std::string& ResourcePackage::getName() const { return d_->name; }
const std::string& ResourcePackage::getVersion() const { return d_->version; }

bool ResourcePackage::isReady() const {
  std::lock_guard<std::mutex> lock(d_->mutex);
  return d_->ready;
}

void ResourcePackage::markBroken() const { ConfigurationUtil::markPackageBroken(*this); }

void ResourcePackage::addResource(std::shared_ptr<ResourceItem> item) {
  if (!item) return;
  // The map takes its copy of the pointer before the next line moves it away. An item with a
  // repeated code is still appended, so it counts towards readiness although findItem returns the
  // first.
  d_->items.emplace(item->getCode(), item);
  d_->resources.push_back(std::move(item));
}

void ResourcePackage::updateReadyState() {
  {
    std::lock_guard<std::mutex> lock(d_->mutex);
    // Ready is not recomputed once set, so an item that becomes unavailable later leaves it true.
    if (d_->ready) return;
    for (const auto& item : d_->resources) {
      // With two required items and one optional, the package is ready once both required ones are
      // available. With no required items, the first call makes it ready.
      if (!item->isOptional() && !item->isAvailable()) return;
    }
    d_->ready = true;
  }
  // Only the call that made the package ready gets here; listeners are called
  // from a copy, with no lock held.
  std::vector<std::shared_ptr<ResourcePackageListener>> listeners;
  {
    std::lock_guard<std::mutex> lock(d_->listenerMutex);
    for (const auto& weak : d_->listeners)
      if (auto listener = weak.lock()) listeners.push_back(std::move(listener));
  }
  // A callback may add or remove listeners without deadlock, and the copied pointers keep each
  // listener alive during its call. One removed after the copy was made is still called.
  for (const auto& listener : listeners) listener->onPackageReady(*this);
}

// Adding the same listener twice keeps one entry. A listener added after the notification gets no
// call, so the caller should also check isReady.
void ResourcePackage::addListener(const std::shared_ptr<ResourcePackageListener>& listener) {
  if (!listener) return;
  std::lock_guard<std::mutex> lock(d_->listenerMutex);
  auto& list = d_->listeners;
  list.erase(std::remove_if(list.begin(), list.end(), [](const auto& w) { return w.expired(); }), list.end());
  for (const auto& weak : list)
    if (weak.lock() == listener) return;
  list.push_back(listener);
}

void ResourcePackage::removeListener(const std::shared_ptr<ResourcePackageListener>& listener) {
  std::lock_guard<std::mutex> lock(d_->listenerMutex);
  auto& list = d_->listeners;
  list.erase(std::remove_if(list.begin(), list.end(),
                            [&](const auto& w) {
                              auto l = w.lock();
                              return !l || l == listener;
                            }),
             list.end());
}

}  // namespace qel
