// Every resource package of one configuration, by package code.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "MCL/parser/ResourcePackage.h"
#include "MCL/parser/ResourceParseContext.h"

namespace qel {

class ApplicationConfiguration;
class Environment;
struct ConfigurationLoaderParams;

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

}  // namespace qel
