/*
 * Builds a map of resource packages from the documents an application configuration lists, then
 * answers lookups by package and item code. Loading goes item by item: the path is checked, the
 * file read, its text parsed in place and the package stored under its own code. One failure makes
 * the whole result null, but the loop still visits the remaining items.
 */
#include "MCL/parser/ResourceConfiguration.h"

#include "base/FileSystem.h"
#include "base/Log.h"
#include "MCL/parser/ApplicationConfiguration.h"
#include "MCL/parser/DocumentFile.h"
#include "MCL/parser/ResourceConfigurationParser.h"
#include "MCL/util/ConfigurationLoaderParams.h"
#include "MCL/util/Environment.h"
#include "MCL/util/SafePath.h"

namespace qel {

namespace {
constexpr const char* kTag = "ResourceConfiguration";
}  // namespace

ResourceConfiguration::ResourceConfiguration(ResourcePackageMap packages) : packages_(std::move(packages)) {
  packages_.max_load_factor(1.0f);
}
ResourceConfiguration::~ResourceConfiguration() = default;

std::shared_ptr<ResourcePackage> ResourceConfiguration::findPackage(const std::string& packageCode) const {
  auto it = packages_.find(packageCode);
  return it == packages_.end() ? nullptr : it->second;
}

std::string ResourceConfiguration::getResourcePath(const std::string& packageCode,
                                                   const std::string& itemCode) const {
  auto package = findPackage(packageCode);
  return package ? package->getItemPath(itemCode) : std::string();
}


std::shared_ptr<ResourcePackage> loadResourceConfigurationFile(const ResourceParseContext& context,
                                                               const std::string& path) {
  // The buffer is modified by the parse and freed on return, so the package must not keep pointers
  // into it.
  auto text = readDocumentFile(path, kTag);
  if (!text) return nullptr;
  return ResourceConfigurationParser::parseInsitu(context, text->data());
}

std::shared_ptr<ResourceConfiguration> createResourceConfiguration(const ApplicationConfiguration& application,
                                                                   const ConfigurationLoaderParams& options,
                                                                   const Environment& environment,
                                                                   bool removeBrokenFiles) {
  const std::string configDir = environment.getConfigurationDirectory(Environment::kResourceConfigDir);
  ResourceParseContext context;
  context.resourceRoot = environment.getConfigurationDirectory(Environment::kResourceRootDir);
  // Borrowed from the application, which must outlive the loop below.
  context.placeholders = &application.getUriPlaceholders();
  context.identifier = options.identifier;
  ResourcePackageMap packages;
  packages.max_load_factor(1.0f);
  bool failed = false;
  for (const auto& item : application.getResourceItems()) {
    if (!item) continue;
    const std::string path = configDir + "/" + item->getLocalFileName();
    // This check comes before any read or delete, so a file name that leads out of the directory
    // fails the load without its target being touched.
    if (!ConfigurationUtil::isPathInside(configDir, path)) {
      logError(kTag, "resource file outside its directory: %s", path.c_str());
      failed = true;
      continue;
    }
    auto package = loadResourceConfigurationFile(context, path);
    if (package) {
      // On a repeated package code emplace keeps the first package and the later one is dropped,
      // without counting as a failure.
      packages.emplace(package->getCode(), std::move(package));
      continue;
    }
    // Going on after a failure lets one pass remove every document that fails to load.
    failed = true;
    if (removeBrokenFiles) removeFile(path.c_str());
  }
  if (failed) return nullptr;
  return std::make_shared<ResourceConfiguration>(std::move(packages));
}

}  // namespace qel
