// Loads a stored configuration package from a folder without network and
// makes it the active one, through the public API as a host does.
#pragma once

#include <string>

#include "qel/QELConfigurationAPI.h"

namespace qel::tools {

// root/ (configuration documents and resource packages), data, cache and offline.
using ConfigurationFolder = QELStoredConfiguration;

// The folder layout the sample-map generator writes under one directory.
ConfigurationFolder configurationFolderAt(const std::string& directory);

// Where the package's application configuration is stored.
std::string applicationDocumentPath(const ConfigurationFolder& folder);

// False with a message in error when the package does not load.
bool loadAndActivate(const ConfigurationFolder& folder, std::string* error);

// Drops the active configuration again.
void deactivateConfiguration();

}  // namespace qel::tools
