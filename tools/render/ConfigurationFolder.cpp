#include "render/ConfigurationFolder.h"

namespace qel::tools {

ConfigurationFolder configurationFolderAt(const std::string& directory) {
  ConfigurationFolder f;
  f.root = directory + "/root/";
  f.data = directory + "/data";
  f.cache = directory + "/cache";
  f.offline = directory + "/offline";
  return f;
}

bool loadAndActivate(const ConfigurationFolder& folder, std::string* error) {
  int code = 0;
  if (!QEL_LoadStoredConfiguration(folder, code)) {
    if (error) *error = "the configuration did not load (code " + std::to_string(code) + ")";
    return false;
  }
  return true;
}

void deactivateConfiguration() { QEL_ClearActiveConfiguration(); }

}  // namespace qel::tools
