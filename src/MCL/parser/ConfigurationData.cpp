/*
 * Holds the parsed documents of one loaded package with its environment and option flags, and
 * carries out the file work that follows loading. Lookups pass through to the document concerned
 * and yield an empty result when it is null. The flags in the stored options are shared state:
 * setFlags changes them, markBrokenPackage tests them, and commit uses two of them as a list of
 * pending work. Nothing here locks, so callers sharing an object between threads must arrange that
 * themselves.
 */
#include "MCL/parser/ConfigurationData.h"

#include "base/FileSystem.h"
#include "base/Log.h"
#include "MCL/parser/ApplicationConfiguration.h"
#include "MCL/parser/LayerConfiguration.h"
#include "MCL/parser/ResourceConfiguration.h"
#include "MCL/parser/SettingConfiguration.h"
#include "MCL/util/ConfigurationUtil.h"
#include "MCL/util/Environment.h"

namespace qel {

namespace {
constexpr const char* kTag = "ConfigurationData";
}  // namespace

struct ConfigurationData::Record {
  uint32_t id = 0;
  ConfigurationLoaderParams options;
  // Weak, so this object does not keep the root alive; getConfigurationRoot returns null once the
  // last owner has let go.
  std::weak_ptr<ConfigurationRoot> root;
  std::shared_ptr<ApplicationConfiguration> application;
  std::shared_ptr<ResourceConfiguration> resources;
  std::shared_ptr<LayerConfiguration> layers;
  std::shared_ptr<StyleConfiguration> styles;
  std::shared_ptr<SettingConfiguration> settings;
  std::shared_ptr<Environment> environment;
};

ConfigurationData::ConfigurationData(uint32_t id, const ConfigurationLoaderParams& options,
                                     std::shared_ptr<ApplicationConfiguration> application,
                                     std::shared_ptr<ResourceConfiguration> resources,
                                     std::shared_ptr<LayerConfiguration> layers,
                                     std::shared_ptr<StyleConfiguration> styles,
                                     std::shared_ptr<SettingConfiguration> settings,
                                     std::shared_ptr<Environment> environment)
    : d_(std::make_unique<Record>()) {
  d_->id = id;
  d_->options = options;
  d_->application = std::move(application);
  d_->resources = std::move(resources);
  d_->layers = std::move(layers);
  d_->styles = std::move(styles);
  d_->settings = std::move(settings);
  d_->environment = std::move(environment);
}

// Defaulted here, where Record is complete, because unique_ptr cannot delete a type that the
// header only declares.
ConfigurationData::~ConfigurationData() = default;

uint32_t ConfigurationData::getId() const { return d_->id; }
std::shared_ptr<ApplicationConfiguration> ConfigurationData::getApplicationConfiguration() const {
  return d_->application;
}
std::shared_ptr<ResourceConfiguration> ConfigurationData::getResourceConfiguration() const { return d_->resources; }
std::shared_ptr<LayerConfiguration> ConfigurationData::getLayerConfiguration() const { return d_->layers; }
std::shared_ptr<StyleConfiguration> ConfigurationData::getStyleConfiguration() const { return d_->styles; }
std::shared_ptr<SettingConfiguration> ConfigurationData::getSettingConfiguration() const { return d_->settings; }
std::shared_ptr<Environment> ConfigurationData::getEnvironment() const { return d_->environment; }

const ConfigurationLoaderParams& ConfigurationData::getLoaderOptions() const { return d_->options; }
uint32_t ConfigurationData::getFlags() const { return d_->options.flags; }
void ConfigurationData::setFlags(uint32_t set, uint32_t clear) {
  // A bit present in both masks ends up cleared: flags 0x1 with set 0x6 and clear 0x3 gives 0x4.
  d_->options.flags = (d_->options.flags | set) & ~clear;
}

std::string ConfigurationData::getMapVersion() const {
  std::string best;
  if (!d_->layers) return best;
  for (size_t i = 0; i < d_->layers->getLayerCount(); ++i) {
    const std::string& version = d_->layers->getLayerAt(i).getSourceRecord().version;
    // This is a text comparison, so "9" ranks above "10" while "09" ranks below it. With no
    // layers, or blank versions throughout, the result is empty.
    if (version > best) best = version;
  }
  return best;
}

std::string ConfigurationData::findResourcePackage(const std::string& packageCode,
                                                   const std::string& itemCode) const {
  if (!d_->resources) return std::string();
  return d_->resources->getResourcePath(packageCode, itemCode);
}

void ConfigurationData::markBrokenPackage(const std::string& packageCode) const {
  if ((d_->options.flags & kLoaderAllowMarkBroken) == 0) {
    logError(kTag, "try to mark broken package(%s) but disallowed.", packageCode.c_str());
    return;
  }
  if (!d_->resources) return;
  // An unknown code is passed over without a log here, unlike the refusal above.
  if (auto package = d_->resources->findPackage(packageCode)) ConfigurationUtil::markPackageBroken(*package);
}

// Moves first and cleans up second. A failed move returns early with the flags as they were, so
// the call can be repeated and a deferred clean-up stays pending. With neither flag set it touches
// no files and succeeds.
bool ConfigurationData::commit() {
  if ((d_->options.flags & kLoaderStaged) != 0) {
    // Stays false without an environment, as no paths can be formed, and that counts as a failed
    // move.
    bool moved = false;
    if (d_->environment) {
      const std::string staged = ConfigurationUtil::getStagedApplicationConfigPath(*d_->environment);
      const std::string target = ConfigurationUtil::getApplicationConfigPath(*d_->environment);
      moved = fileExists(staged.c_str()) && replaceFile(staged.c_str(), target.c_str());
    }
    if (!moved) {
      logError(kTag, "rename failed.");
      return false;
    }
    d_->options.flags &= ~static_cast<uint32_t>(kLoaderStaged);
  }
  if ((d_->options.flags & kLoaderDeferCleanUp) != 0) {
    // Cleared before the call, so a later commit does not repeat the clean-up.
    d_->options.flags &= ~static_cast<uint32_t>(kLoaderDeferCleanUp);
    cleanUp();
  }
  return true;
}

void ConfigurationData::cleanUp() const {
  if (!d_->environment) return;
  const Environment& env = *d_->environment;
  // Each step needs the document that names what to keep, and is skipped when that document is
  // null.
  if (d_->application) ConfigurationUtil::removeStaleConfigurationFiles(*d_->application, env);
  if (d_->resources) {
    ConfigurationUtil::removeStalePackageDirectories(*d_->resources, env);
    ConfigurationUtil::removeStalePackageFiles(*d_->resources, env);
  }
}

std::shared_ptr<ConfigurationRoot> ConfigurationData::getConfigurationRoot() const { return d_->root.lock(); }
void ConfigurationData::setConfigurationRoot(const std::shared_ptr<ConfigurationRoot>& root) { d_->root = root; }
void ConfigurationData::clearConfigurationRoot() { d_->root.reset(); }

}  // namespace qel
