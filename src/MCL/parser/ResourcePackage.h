// The in-memory form of one resource document: a package directory and its files.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "MCL/parser/ResourceItem.h"

namespace qel {

class ResourcePackageListener;
class ResourcePackagePrivate;

// Package type numbers.
enum ResourcePackageType : int32_t {
  kPackageAudio = 1,
  kPackageImage = 2,
  kPackageConcatenated = 3,
  kPackageRawImageBundle = 5,
  kPackageData = 9,
  kPackageVoiceGuide = 10,
  kPackageSpeech = 11,
};

class ResourcePackage {
 public:
  ResourcePackage(const std::string& rootDir, uint32_t id, const std::string& code, const std::string& name,
                  const std::string& version, int32_t packageType);
  virtual ~ResourcePackage();
  ResourcePackage(const ResourcePackage&) = delete;
  ResourcePackage& operator=(const ResourcePackage&) = delete;

  const std::vector<std::shared_ptr<ResourceItem>>& getResources() const;
  const std::unordered_map<std::string, std::shared_ptr<ResourceItem>>& getItems() const;
  std::shared_ptr<ResourceItem> findItem(const std::string& code) const;
  std::string getItemPath(const std::string& code) const;
  const std::string& getRootDir() const;
  uint32_t getId() const;
  const std::string& getCode() const;
  int32_t getBundleType() const;
  const std::string& getName() const;
  const std::string& getVersion() const;
  bool isReady() const;
  // Creates the package's broken marker.
  void markBroken() const;

  // Used while the package is built: appends the item and maps its code unless
  // the code is already mapped.
  void addResource(std::shared_ptr<ResourceItem> item);
  // Called by an item that became available; tells the listeners when the
  // package has just become ready.
  void updateReadyState();

  // Listeners are held weakly; an expired one is dropped.
  void addListener(const std::shared_ptr<ResourcePackageListener>& listener);
  void removeListener(const std::shared_ptr<ResourcePackageListener>& listener);

 protected:
  explicit ResourcePackage(std::unique_ptr<ResourcePackagePrivate> d, const std::string& rootDir, uint32_t id,
                           const std::string& code, const std::string& name, const std::string& version,
                           int32_t packageType);
  std::unique_ptr<ResourcePackagePrivate> d_;
};

}  // namespace qel
