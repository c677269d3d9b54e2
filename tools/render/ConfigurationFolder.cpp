/*
 * Maps a folder onto the paths the configuration loader expects, loads the package and turns the
 * loader's numeric code into a message. loadAndActivate() goes back to the application document
 * only for code 102, where the parser can give a closer reason than the code.
 */
#include "render/ConfigurationFolder.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "MCL/parser/ApplicationConfiguration.h"
#include "MCL/util/ConfigurationLoaderParams.h"
#include "MCL/util/ConfigurationUtil.h"
#include "MCL/util/Environment.h"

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

// Why the application configuration was refused, as its parser says: the
// loader's code alone does not tell a file that cannot be read from one
// without layers. Empty when the document is sound.
std::string applicationDocumentFault(const ConfigurationFolder& folder) {
  const std::string path = applicationDocumentPath(folder);
  // Cleared so that strerror() below does not report an earlier call's error.
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  // An empty file sets the failure flag of text, not of in, so it goes on to the parser.
  if (in) text << in.rdbuf();
  if (!in || in.bad()) return "the application configuration " + path + " cannot be read: " + std::strerror(errno);
  const std::string bytes = text.str();
  std::string reason;
  if (parseApplicationConfiguration(bytes.data(), bytes.size(), ApplicationParseOptions(), &reason)) return {};
  return "the application configuration " + path + " is refused: " + reason;
}

}  // namespace

// Fills the loader's own parameters and asks ConfigurationUtil, so that the file name is not
// spelled out here.
std::string applicationDocumentPath(const ConfigurationFolder& folder) {
  ConfigurationLoaderParams options;
  options.identifier = folder.identifier;
  options.rootDir = folder.root;
  options.dataDir = folder.data;
  options.cacheDir = folder.cache;
  options.fullMapDir = folder.offline;
  return ConfigurationUtil::getApplicationConfigPath(Environment(options));
}

ConfigurationFolder configurationFolderAt(const std::string& directory) {
  ConfigurationFolder f;
  // Only root ends in a slash: "maps/a" gives "maps/a/root/" but "maps/a/data".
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
      // When the parser finds nothing wrong on this second reading, the text for the code stands
      // in, as it does for the other codes.
      const std::string fault = code == 102 ? applicationDocumentFault(folder) : std::string();
      *error = "the configuration does not load (loader code " + std::to_string(code) + ": " +
               (fault.empty() ? loaderCodeText(code) : fault) + ")";
    }
    return false;
  }
  return true;
}

void deactivateConfiguration() { QEL_ClearActiveConfiguration(); }

}  // namespace qel::tools
