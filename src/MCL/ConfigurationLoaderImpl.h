// One configuration load: downloads the application configuration (with its
// signature companion when asked), the documents it names that are not
// stored yet, parses everything and hands one ConfigurationData or one error
// code to its listener. Runs on the serial task thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "MCL/util/ConfigurationLoaderParams.h"
#include "MCL/util/ExecutionTask.h"

namespace qel {

class ApplicationBaseItem;
class ApplicationConfiguration;
class ConfigDownloadCallback;
class ConfigurationData;
class ConfigurationFetcher;
class ConfigurationLoaderListener;
class Environment;
class HttpClient;
class LayerConfiguration;
class ResourceConfiguration;
class ResourcePackage;
class SettingConfiguration;
class StyleConfiguration;

// Document kinds: the context of each document download.
enum ConfigurationDocumentKind : int32_t {
  kDocumentApplication = 0,
  kDocumentLayer = 1,
  kDocumentResource = 2,
  kDocumentStyle = 3,
  kDocumentSetting = 4,
};

// The load result of a failed download of a document kind: the hundreds digit
// is the kind + 1, the last two digits the failure; 1000 for settings and any
// other kind.
int32_t loaderErrorCode(int32_t kind, int32_t code);
// configUrl + ".sig" when the URL ends with the version, else
// configUrl + ".M." + version + ".sig".
std::string signatureUrl(const std::string& configUrl, const std::string& version);
// Marks the package's items whose files are present (with the expected size)
// available, and flags items with an older file of theirs updated.
void scanResourcePackage(const ResourcePackage& package);

class ConfigurationLoaderImpl : public ExecutionTask {
 public:
  ConfigurationLoaderImpl(uint32_t hostId, const ConfigurationLoaderParams& options);
  ~ConfigurationLoaderImpl() override;

  // Set before the task is posted.
  void setListener(std::shared_ptr<ConfigurationLoaderListener> listener);
  const ConfigurationLoaderParams& getOptions() const { return mOptions; }
  // The result of a successful run; empty otherwise.
  std::shared_ptr<ConfigurationData> getConfigurationData() const { return mData; }

  void run() override;
  void cancel() override;

 private:
  enum State { kIdle = 0, kRunning = 1, kDone = 2 };

  int32_t loadApplicationConfiguration();
  int32_t verifySignature(const std::vector<char>& document);
  int32_t loadConfigurations();
  int32_t finishLoad();
  void addDocumentRequest(const std::string& url, const std::string& target, int32_t kind);
  std::vector<const ApplicationBaseItem*> collectMissingFiles(
      const std::string& directory, const std::vector<const ApplicationBaseItem*>& items) const;

  const uint32_t mHostId;
  const ConfigurationLoaderParams mOptions;
  int32_t mState = kIdle;
  std::thread::id mRunThread;
  std::mutex mMutex;
  std::condition_variable mCondition;
  std::shared_ptr<Environment> mEnvironment;
  std::shared_ptr<ConfigurationLoaderListener> mListener;
  std::shared_ptr<HttpClient> mClient;
  std::unique_ptr<ConfigurationFetcher> mApplicationFetcher;
  std::unique_ptr<ConfigurationFetcher> mSignatureFetcher;
  std::unique_ptr<ConfigurationFetcher> mDocumentFetcher;
  std::shared_ptr<ConfigDownloadCallback> mApplicationCallback;
  std::shared_ptr<ConfigDownloadCallback> mSignatureCallback;
  std::shared_ptr<ConfigDownloadCallback> mDocumentCallback;
  std::shared_ptr<ApplicationConfiguration> mApplication;
  std::shared_ptr<ResourceConfiguration> mResources;
  std::shared_ptr<LayerConfiguration> mLayers;
  std::shared_ptr<StyleConfiguration> mStyles;
  std::shared_ptr<SettingConfiguration> mSettings;
  std::shared_ptr<ConfigurationData> mData;
};

}  // namespace qel
