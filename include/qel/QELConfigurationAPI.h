// A configuration stored on the device, loaded without network and made the
// active one: what a native host does before QEL_InitEngine.
#pragma once

#include <string>

#include "qel/QELExport.h"

namespace qel {

// The folders of a stored configuration package and its map data.
struct QELStoredConfiguration {
  std::string root;     // configuration documents and resource packages
  std::string data;     // engine data
  std::string cache;    // tile and HTTP caches
  std::string offline;  // the offline map databases
  std::string identifier = "000000000";
};

// Loads the package from its folders (stored copies only, no download) and
// makes it the active configuration. False with the loader's error code when
// it does not load (errorCode 0 when no code was given); the active
// configuration is then left as it was.
QEL_API bool QEL_LoadStoredConfiguration(const QELStoredConfiguration& configuration, int& errorCode);
// Leaves no configuration active; call it after QEL_Destroy.
QEL_API bool QEL_ClearActiveConfiguration();

}  // namespace qel
