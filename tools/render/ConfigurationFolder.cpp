#include "render/ConfigurationFolder.h"

#include <memory>

#include "MCL/ConfigurationLoader.h"
#include "MCL/ConfigurationLoaderListener.h"
#include "MCL/ConfigurationRoot.h"
#include "MCL/parser/ConfigurationData.h"

namespace qel::tools {
namespace {

class LoadResult : public ConfigurationLoaderListener {
 public:
  void downloadSuccess(const std::string&, uint64_t) override {}
  void downloadError(const std::string&, uint64_t, int32_t) override {}
  void loaderSuccess(const std::shared_ptr<ConfigurationData>& loaded) override { data = loaded; }
  void loaderError(int32_t code) override { error = code; }

  std::shared_ptr<ConfigurationData> data;
  int32_t error = 0;
};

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
  ConfigurationLoaderParams options;
  options.identifier = folder.identifier;
  options.rootDir = folder.root;
  options.dataDir = folder.data;
  options.cacheDir = folder.cache;
  options.fullMapDir = folder.offline;
  options.flags = kLoaderOffline | kLoaderStylesByLoader;
  ConfigurationLoader loader(1, options);
  auto listener = std::make_shared<LoadResult>();
  loader->setListener(listener);
  loader->run();
  if (!listener->data) {
    if (error) *error = "the configuration did not load (code " + std::to_string(listener->error) + ")";
    return false;
  }
  ConfigurationRoot::get()->setActiveConfigurationData(listener->data);
  return true;
}

void deactivateConfiguration() { ConfigurationRoot::get()->setActiveConfigurationData(nullptr); }

}  // namespace qel::tools
