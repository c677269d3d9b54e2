// Loads a stored configuration package from a folder without network and
// makes it the active one, the way the host's configuration layer does.
#pragma once

#include <string>

namespace qel::tools {

struct ConfigurationFolder {
  std::string root;      // configuration documents and resource packages
  std::string data;      // engine data
  std::string cache;     // tile and HTTP caches
  std::string offline;   // the offline map databases
  std::string identifier = "000000000";
};

// The folder layout the sample-map generator writes under one directory.
ConfigurationFolder configurationFolderAt(const std::string& directory);

// False with a message in error when the package does not load.
bool loadAndActivate(const ConfigurationFolder& folder, std::string* error);

// Drops the active configuration again.
void deactivateConfiguration();

}  // namespace qel::tools
