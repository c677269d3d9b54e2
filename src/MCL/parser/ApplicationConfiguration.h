// The root document of a configuration package: the layer, style, resource and
// setting items, free properties and the URI placeholder table.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <rapidjson/fwd.h>

#include "MCL/parser/ApplicationLayerItem.h"
#include "MCL/parser/ApplicationResourceItem.h"
#include "MCL/parser/ApplicationSettingItem.h"
#include "MCL/parser/ApplicationStyleItem.h"
#include "MCL/parser/UriPlaceholderTable.h"

namespace qel {

struct ApplicationParseOptions {
  bool useCdnPrefixes = false;
  uint32_t resourceVersion = 0;
  std::string identifier = "000000000";
};

struct StyleLookupResult {
  std::shared_ptr<ApplicationStyleItem> item;  // empty when no style item matched
  std::string styleId;                         // the item's name slot
  std::string type;                            // the argument's text after its first ':'
};

class ApplicationConfiguration;

// Parses the byte range (a leading byte-order mark is skipped); none on failure,
// with the reason logged under "ApplicationConfiguration" and, when `reason` is
// given, stored there too.
std::unique_ptr<ApplicationConfiguration> parseApplicationConfiguration(const char* bytes, size_t length,
                                                                        const ApplicationParseOptions& options,
                                                                        std::string* reason = nullptr);
std::unique_ptr<ApplicationConfiguration> buildApplicationConfiguration(const rapidjson::Value& root,
                                                                        const ApplicationParseOptions& options,
                                                                        std::string* reason = nullptr);

class ApplicationConfiguration {
 public:
  ~ApplicationConfiguration();
  ApplicationConfiguration(const ApplicationConfiguration&) = delete;
  ApplicationConfiguration& operator=(const ApplicationConfiguration&) = delete;

  const std::string& getId() const;
  const std::string& getUri() const;
  const std::string& getVersion() const;
  const std::unordered_map<std::string, std::string>& getProperties() const;
  const std::vector<std::shared_ptr<ApplicationLayerItem>>& getLayerItems() const;
  const std::vector<std::shared_ptr<ApplicationStyleItem>>& getStyleItems() const;
  const std::vector<std::shared_ptr<ApplicationResourceItem>>& getResourceItems() const;
  const std::vector<std::shared_ptr<ApplicationSettingItem>>& getSettingItems() const;
  const UriPlaceholderTable& getUriPlaceholders() const;

  // {found, value}; the value is empty when not found.
  std::pair<bool, std::string> getProperty(const std::string& key) const;
  // The first style item whose canonical names hold `canonicalName`.
  StyleLookupResult findStyleForLayer(const std::string& canonicalName) const;

 private:
  struct Record;
  ApplicationConfiguration();
  friend std::unique_ptr<ApplicationConfiguration> buildApplicationConfiguration(const rapidjson::Value& root,
                                                                                 const ApplicationParseOptions& options,
                                                                                 std::string* reason);

  std::unique_ptr<Record> d_;
};

}  // namespace qel
