// The directory tree of one configuration: configuration documents and resource
// packages under the root directory, caches under the cache directory.
#pragma once

#include <string>

namespace qel {

struct ConfigurationLoaderParams;

class Environment {
 public:
  // Configuration directory kinds.
  enum : int {
    kApplicationDir = 1,
    kLayerDir = 2,
    kStyleDir = 3,
    kResourceConfigDir = 4,
    kSettingDir = 5,
    kResourceRootDir = 6,
    kCustomDatabaseDir = 7,
  };
  // Cache directory codes.
  enum : int { kTileCacheDir = 101, kCustomCacheDir = 102, kResourceCacheDir = 103 };

  Environment(std::string rootDir, std::string dataDir, std::string cacheDir, std::string fullMapDir,
              std::string landmarkFile);
  explicit Environment(const ConfigurationLoaderParams& options);

  const std::string& getRootDir() const { return rootDir_; }
  const std::string& getDataDir() const { return dataDir_; }
  const std::string& getCacheDir() const { return cacheDir_; }
  const std::string& getFullMapDir() const { return fullMapDir_; }
  const std::string& getLandmarkFile() const { return landmarkFile_; }

  // Empty for an unknown kind or code.
  std::string getConfigurationDirectory(int kind) const;
  std::string getDataDirectory(int code) const;

  // Creates every directory of the tree with its missing parents; failures are
  // left to the later file operations to report.
  void prepareDirectories() const;

 private:
  std::string rootDir_;
  std::string dataDir_;
  std::string cacheDir_;
  std::string fullMapDir_;
  std::string landmarkFile_;
};

}  // namespace qel
