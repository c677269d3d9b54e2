// A package holding one bundle file of images and the index of the images in it.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "MCL/parser/RawImageBundleItem.h"
#include "MCL/parser/ResourcePackage.h"

namespace qel {

class RawImageBundleResourcePackage : public ResourcePackage {
 public:
  RawImageBundleResourcePackage(const std::string& rootDir, uint32_t id, const std::string& code,
                                const std::string& name, const std::string& version);
  ~RawImageBundleResourcePackage() override;

  const std::unordered_map<std::string, std::unique_ptr<RawImageBundleItem>>& getImageItems() const;
  // Null when the index has no image of that code.
  const RawImageBundleItem* findImageItem(const std::string& code) const;
  // A later item with the same code replaces the earlier one.
  void addImageItem(std::unique_ptr<RawImageBundleItem> item);
};

}  // namespace qel
