// Told when a resource package becomes ready (every required file present).
#pragma once

namespace qel {

class ResourcePackage;

class ResourcePackageListener {
 public:
  virtual ~ResourcePackageListener() = default;
  // Called on the thread that made the last required item available, outside
  // the package's locks.
  virtual void onPackageReady(ResourcePackage& package) = 0;
};

}  // namespace qel
