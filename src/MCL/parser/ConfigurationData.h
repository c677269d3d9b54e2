// One loaded configuration package: its documents, directories and options.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "MCL/util/ConfigurationLoaderParams.h"

namespace qel {

class ApplicationConfiguration;
class ConfigurationRoot;
class Environment;
class LayerConfiguration;
class ResourceConfiguration;
class SettingConfiguration;
class StyleConfiguration;

class ConfigurationData {
 public:
  ConfigurationData(uint32_t id, const ConfigurationLoaderParams& options,
                    std::shared_ptr<ApplicationConfiguration> application,
                    std::shared_ptr<ResourceConfiguration> resources, std::shared_ptr<LayerConfiguration> layers,
                    std::shared_ptr<StyleConfiguration> styles, std::shared_ptr<SettingConfiguration> settings,
                    std::shared_ptr<Environment> environment);
  ~ConfigurationData();
  ConfigurationData(const ConfigurationData&) = delete;
  ConfigurationData& operator=(const ConfigurationData&) = delete;

  uint32_t getId() const;
  std::shared_ptr<ApplicationConfiguration> getApplicationConfiguration() const;
  std::shared_ptr<ResourceConfiguration> getResourceConfiguration() const;
  std::shared_ptr<LayerConfiguration> getLayerConfiguration() const;
  std::shared_ptr<StyleConfiguration> getStyleConfiguration() const;
  std::shared_ptr<SettingConfiguration> getSettingConfiguration() const;
  std::shared_ptr<Environment> getEnvironment() const;

  const ConfigurationLoaderParams& getLoaderOptions() const;
  uint32_t getFlags() const;
  // flags = (flags | set) & ~clear
  void setFlags(uint32_t set, uint32_t clear);

  // The greatest "map" version of the layers, compared byte by byte.
  std::string getMapVersion() const;
  // The full path of an item's file; empty when the package or item is absent.
  std::string findResourcePackage(const std::string& packageCode, const std::string& itemCode) const;
  // Marks the package broken when option bit 0x80 allows it; only logs otherwise.
  void markBrokenPackage(const std::string& packageCode) const;

  // Moves a staged application configuration into place and runs a deferred
  // clean-up; false (flags unchanged) when the move fails.
  bool commit();
  // Removes the documents, package directories and package files that this
  // configuration does not name.
  void cleanUp() const;

  std::shared_ptr<ConfigurationRoot> getConfigurationRoot() const;
  void setConfigurationRoot(const std::shared_ptr<ConfigurationRoot>& root);
  void clearConfigurationRoot();

 private:
  struct Record;
  std::unique_ptr<Record> d_;
};

}  // namespace qel
