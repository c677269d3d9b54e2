// Every resource package of one configuration, by package code.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include <rapidjson/fwd.h>

#include "MCL/parser/ResourcePackage.h"

namespace qel {

class ApplicationConfiguration;
class Environment;
class UriPlaceholderTable;
struct ConfigurationLoaderParams;

struct ResourceParseContext {
  std::string resourceRoot;                           // directory kind 6
  const UriPlaceholderTable* placeholders = nullptr;  // null: URIs stay as they are
  std::string identifier = "000000000";
};

using ResourcePackageMap = std::unordered_map<std::string, std::shared_ptr<ResourcePackage>>;

class ResourceConfiguration {
 public:
  explicit ResourceConfiguration(ResourcePackageMap packages);
  ~ResourceConfiguration();
  ResourceConfiguration(const ResourceConfiguration&) = delete;
  ResourceConfiguration& operator=(const ResourceConfiguration&) = delete;

  const ResourcePackageMap& getPackages() const { return packages_; }
  std::shared_ptr<ResourcePackage> findPackage(const std::string& packageCode) const;
  // The full path of that item's file; empty when the package or item is absent.
  std::string getResourcePath(const std::string& packageCode, const std::string& itemCode) const;

 private:
  ResourcePackageMap packages_;
};

// Reads every resource document named by the application configuration. Empty
// when any document gives no package; failed documents are deleted when
// `removeBrokenFiles` is set.
std::shared_ptr<ResourceConfiguration> createResourceConfiguration(const ApplicationConfiguration& application,
                                                                   const ConfigurationLoaderParams& options,
                                                                   const Environment& environment,
                                                                   bool removeBrokenFiles);
std::shared_ptr<ResourcePackage> loadResourceConfigurationFile(const ResourceParseContext& context,
                                                               const std::string& path);

class ResourceConfigurationParser {
 public:
  // Parses the zero-terminated text in place.
  static std::shared_ptr<ResourcePackage> parseInsitu(const ResourceParseContext& context, char* text);
};

class ResourcePackageFactory {
 public:
  static std::shared_ptr<ResourcePackage> parse(const ResourceParseContext& context, const rapidjson::Value& root);
};

}  // namespace qel
