#include "render/ConfigurationFolder.h"

namespace qel::tools {

namespace {

// What the loader's result codes mean for a stored package.
const char* loaderCodeText(int code) {
  switch (code) {
    case 102: return "the application configuration cannot be read or parsed";
    case 200: return "layer documents are missing or damaged";
    case 300: return "resource documents are missing or damaged";
    case 400: return "style sheets are missing or damaged";
    case 1000: return "setting documents are missing or damaged";
    default: return "see the log lines above";
  }
}

}  // namespace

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
    if (error) {
      *error = "the configuration does not load (loader code " + std::to_string(code) + ": " + loaderCodeText(code) +
               ")";
    }
    return false;
  }
  return true;
}

void deactivateConfiguration() { QEL_ClearActiveConfiguration(); }

}  // namespace qel::tools
