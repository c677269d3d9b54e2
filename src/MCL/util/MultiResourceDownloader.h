// Downloads resource package files into their packages; a file that arrives
// whole makes its item available.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "MCL/util/MultiDownloader.h"

namespace qel {

class ConfigurationData;
class ResourceItem;

class MultiResourceDownloader : public MultiDownloader {
 public:
  // The configuration's loader options give the TLS settings of every file.
  MultiResourceDownloader(std::shared_ptr<HttpClient> client, std::shared_ptr<ConfigurationData> configuration,
                          uint8_t options);
  ~MultiResourceDownloader() override;

  // Fetches the item's uri into its full path, expecting its fileSize.
  void addItem(const std::shared_ptr<ResourceItem>& item);

  void onSuccess(RequestHandleBase* handle) override;

 private:
  std::shared_ptr<ConfigurationData> mConfiguration;
  std::vector<std::shared_ptr<ResourceItem>> mItems;
};

}  // namespace qel
