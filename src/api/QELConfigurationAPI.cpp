/*
 * Loads a configuration stored on disk and makes it the active one, or clears the active one. The
 * loader reports through a listener instead of a return value, so a small collecting listener
 * holds the outcome until the call reads it. The shared ConfigurationRoot is set only after data
 * has arrived, so a load that delivers none leaves the active configuration alone.
 */
#include "qel/QELConfigurationAPI.h"

#include <memory>

#include "MCL/ConfigurationLoader.h"
#include "MCL/ConfigurationLoaderListener.h"
#include "MCL/ConfigurationRoot.h"
#include "MCL/parser/ConfigurationData.h"

namespace qel {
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

bool QEL_LoadStoredConfiguration(const QELStoredConfiguration& configuration, int& errorCode) {
  try {
    ConfigurationLoaderParams options;
    options.identifier = configuration.identifier;
    options.rootDir = configuration.root;
    options.dataDir = configuration.data;
    options.cacheDir = configuration.cache;
    options.fullMapDir = configuration.offline;
    options.flags = kLoaderOffline | kLoaderStylesByLoader;
    ConfigurationLoader loader(1, options);
    auto listener = std::make_shared<LoadResult>();
    loader->setListener(listener);
    // Offline, the load runs on this thread to its end.
    loader->run();
    // The data decides, not the code: a load that reports neither outcome leaves both fields at
    // their defaults and returns false with code 0.
    if (!listener->data) {
      errorCode = listener->error;
      return false;
    }
    ConfigurationRoot::get()->setActiveConfigurationData(listener->data);
    errorCode = 0;
    return true;
  } catch (...) {
    // Code 0 also stands for success, so a host must go by the returned bool.
    errorCode = 0;
    return false;
  }
}

bool QEL_ClearActiveConfiguration() {
  try {
    ConfigurationRoot::get()->setActiveConfigurationData(nullptr);
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace qel
