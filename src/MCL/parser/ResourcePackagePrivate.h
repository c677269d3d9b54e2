// The private records of resource packages.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "MCL/parser/RawImageBundleItem.h"
#include "MCL/parser/ResourceItem.h"
#include "MCL/parser/ResourcePackageListener.h"

namespace qel {

class ResourcePackage;

// The destructor is virtual so that the raw image variant can be deleted through a pointer to this
// base.
class ResourcePackagePrivate {
 public:
  virtual ~ResourcePackagePrivate() = default;

  ResourcePackage* owner = nullptr;
  std::vector<std::shared_ptr<ResourceItem>> resources;
  std::unordered_map<std::string, std::shared_ptr<ResourceItem>> items;
  std::string rootDir;
  // Differs from the 0 that the factory passes when a document has no id.
  uint32_t id = 0xFFFFFFFFu;
  std::string code;
  int32_t packageType = 0;
  std::string name;
  std::string version;
  bool ready = false;
  std::mutex mutex;  // guards ready
  std::mutex listenerMutex;  // guards listeners
  // Weak, so the list keeps no listener alive; lock() can give null and must be checked before a
  // call.
  std::vector<std::weak_ptr<ResourcePackageListener>> listeners;
};

class RawImageBundleResourcePackagePrivate : public ResourcePackagePrivate {
 public:
  // The map owns the items, and their addresses stay the same when it rehashes.
  std::unordered_map<std::string, std::unique_ptr<RawImageBundleItem>> imageItems;
};

}  // namespace qel
