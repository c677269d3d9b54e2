// Common part of the items that the application configuration lists.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qel {

// The record of one item as the application-configuration reader builds it; the
// fields after localFileName belong to the item kinds that read them.
struct ApplicationItemRecord {
  uint32_t id = 0;
  std::string name;  // a style item's "id" text
  std::string version;
  std::string uri;
  std::string localFileName;
  std::string format;  // layer items
  std::string code;    // resource, style and setting items
  std::vector<std::string> types;           // style items
  std::vector<uint32_t> layerIds;           // style items
  std::vector<std::string> canonicalNames;  // style items: code + ":" + type
};

class ApplicationBaseItem {
 public:
  explicit ApplicationBaseItem(std::unique_ptr<ApplicationItemRecord> record);
  virtual ~ApplicationBaseItem();
  ApplicationBaseItem(const ApplicationBaseItem&) = delete;
  ApplicationBaseItem& operator=(const ApplicationBaseItem&) = delete;

  uint32_t getId() const { return record_->id; }
  const std::string& getName() const { return record_->name; }
  const std::string& getVersion() const { return record_->version; }
  const std::string& getUri() const { return record_->uri; }
  const std::string& getLocalFileName() const { return record_->localFileName; }

 protected:
  const ApplicationItemRecord& record() const { return *record_; }

 private:
  std::unique_ptr<ApplicationItemRecord> record_;
};

}  // namespace qel
