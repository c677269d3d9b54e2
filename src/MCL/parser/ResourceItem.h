// One file of a resource package: where it comes from, where it lives and
// whether it is present.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <variant>

namespace qel {

class ResourcePackage;

// kind: 0 no value (JSON null), 1 negative 32-bit integer, 2 unsigned 32-bit
// integer, 3 bool, 4 any other number, 5 string; the variant index equals the kind.
struct ResourcePropertyValue {
  int32_t kind = 0;
  std::variant<std::monostate, int32_t, uint32_t, bool, double, std::string> value;
};

struct ResourceItemRecord {
  std::weak_ptr<ResourcePackage> package;
  std::string fileName;
  std::string fullPath;
  std::string code;
  std::string fileId;
  std::string uri;
  bool optional = false;
  uint64_t fileSize = 0;
  bool offlineOnly = false;
  std::map<std::string, ResourcePropertyValue> properties;
};

class ResourceItem {
 public:
  explicit ResourceItem(std::unique_ptr<ResourceItemRecord> record);
  ~ResourceItem();
  ResourceItem(const ResourceItem&) = delete;
  ResourceItem& operator=(const ResourceItem&) = delete;

  const std::string& getFileName() const { return d_->fileName; }
  const std::string& getFullPath() const { return d_->fullPath; }
  const std::string& getCode() const { return d_->code; }
  const std::string& getFileId() const { return d_->fileId; }
  const std::string& getUri() const { return d_->uri; }
  uint64_t getFileSize() const { return d_->fileSize; }
  bool isOptional() const { return d_->optional; }
  bool isOfflineOnly() const { return d_->offlineOnly; }
  const std::map<std::string, ResourcePropertyValue>& getProperties() const { return d_->properties; }

  bool isAvailable() const { return available_.load(); }
  // A change from false to true re-evaluates the package's ready state.
  void setAvailable(bool available);
  bool isUpdated() const { return updated_; }
  void setUpdated(bool updated) { updated_ = updated; }

 private:
  std::unique_ptr<ResourceItemRecord> d_;
  std::atomic<bool> available_{false};
  bool updated_ = false;
};

}  // namespace qel
