/*
 * Derives the directory tree of a configuration from a few base paths and creates it on disk. The
 * constructors normalise the directory paths once, so the lookups can append suffixes that begin
 * with "/". The lookups only build strings and touch no files; prepareDirectories runs through the
 * code ranges, asks the lookups for each path and creates it.
 */
#include "MCL/util/Environment.h"

#include "base/FileSystem.h"
#include "MCL/util/ConfigurationLoaderParams.h"

namespace qel {

namespace {

// Removes one separator at most: "/data/" becomes "/data", while "/" becomes empty and so counts
// as not given in prepareDirectories.
std::string cutTrailingSeparator(std::string path) {
  if (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  return path;
}

}  // namespace

Environment::Environment(std::string rootDir, std::string dataDir, std::string cacheDir, std::string fullMapDir,
                         std::string landmarkFile)
    : rootDir_(cutTrailingSeparator(std::move(rootDir))),
      dataDir_(cutTrailingSeparator(std::move(dataDir))),
      cacheDir_(cutTrailingSeparator(std::move(cacheDir))),
      fullMapDir_(cutTrailingSeparator(std::move(fullMapDir))),
      landmarkFile_(std::move(landmarkFile)) {}

Environment::Environment(const ConfigurationLoaderParams& options)
    : Environment(options.rootDir, options.dataDir, options.cacheDir, options.fullMapDir, options.landmarkFile) {}

std::string Environment::getConfigurationDirectory(int kind) const {
  switch (kind) {
    case kApplicationDir: return rootDir_ + "/config_root";
    case kLayerDir: return rootDir_ + "/config_root/layer_conf";
    case kStyleDir: return rootDir_ + "/config_root/style_conf";
    case kResourceConfigDir: return rootDir_ + "/config_root/resource_conf";
    case kSettingDir: return rootDir_ + "/config_root/setting_conf";
    case kResourceRootDir: return rootDir_ + "/resource_root";
    case kCustomDatabaseDir: return rootDir_ + "/database/map_custom";
    default: return std::string();
  }
}

std::string Environment::getDataDirectory(int code) const {
  switch (code) {
    case kTileCacheDir: return cacheDir_ + "/map_tile";
    case kCustomCacheDir: return cacheDir_ + "/map_custom";
    case kResourceCacheDir: return cacheDir_ + "/resource";
    default: return std::string();
  }
}

void Environment::prepareDirectories() const {
  // A tree whose base directory was not given would land at the file-system root.
  if (!rootDir_.empty()) {
    // Relies on the kinds being contiguous from 1 to 7: a gap would hand makeDirectories an empty
    // path, and a kind placed after kCustomDatabaseDir would not be created.
    for (int kind = kApplicationDir; kind <= kCustomDatabaseDir; ++kind) {
      makeDirectories(getConfigurationDirectory(kind).c_str());
    }
  }
  if (!cacheDir_.empty()) {
    // The same holds for the cache codes, 101 to 103.
    for (int code = kTileCacheDir; code <= kResourceCacheDir; ++code) {
      makeDirectories(getDataDirectory(code).c_str());
    }
  }
  if (!dataDir_.empty()) makeDirectories(dataDir_.c_str());
  if (!fullMapDir_.empty()) makeDirectories(fullMapDir_.c_str());
}

}  // namespace qel
