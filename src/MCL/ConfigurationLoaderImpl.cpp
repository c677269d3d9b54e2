/*
 * Runs one configuration load from start to end on the thread that calls run(). The application
 * document comes first, because it lists the layer, resource, style and setting documents; those
 * not yet on disk are then fetched in one batch and all are parsed. The last stage checks the
 * resource packages on disk and builds the result for the listener. Each stage returns 0 or an
 * error code, and the first non-zero code ends the load. A mutex guards only the state and the run
 * thread's id, through which cancel() on another thread waits for the end.
 */
#include "MCL/ConfigurationLoaderImpl.h"

#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <set>
#include <unordered_map>

#include "MCL/ConfigDownloadCallback.h"
#include "MCL/ConfigurationLoaderListener.h"
#include "MCL/parser/ApplicationConfiguration.h"
#include "MCL/parser/ConfigurationData.h"
#include "MCL/parser/DocumentFile.h"
#include "MCL/parser/LayerConfiguration.h"
#include "MCL/parser/ResourceConfiguration.h"
#include "MCL/parser/ResourcePackage.h"
#include "MCL/parser/SettingConfiguration.h"
#include "MCL/util/ConfigurationFetcher.h"
#include "MCL/util/ConfigurationUtil.h"
#include "MCL/util/Environment.h"
#include "MapEngine/MapViewEngine/StyleConfiguration.h"
#include "base/FileSystem.h"
#include "base/Log.h"
#include "base/httpclient/BufferRequestHandle.h"
#include "base/httpclient/FileRequestHandle.h"
#include "base/httpclient/HttpClient.h"

namespace qel {

namespace {

constexpr const char* kTag = "ConfigurationLoader";
// Suffix of a downloaded application configuration that still awaits its
// signature check; it replaces the stored copy only once verified.
constexpr const char* kUnverifiedSuffix = ".unverified";

// Any non-zero option turns its check on. Each request created in this file passes through here
// before it is queued.
void applyTls(HttpRequest* request, const ConfigurationLoaderParams& options) {
  request->verifyPeer = options.sslVerifyPeer != 0;
  request->verifyHost = options.sslVerifyHost != 0;
  request->caFile = options.caCertFile;
}

// True when the path names an entry other than a directory.
bool holdsFile(const std::string& path) {
  // stat follows symbolic links, so a link whose target is gone counts as no file.
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// Drops null entries and returns plain pointers. The items stay owned by the application
// configuration, which must outlive the result.
template <class Item>
std::vector<const ApplicationBaseItem*> baseItems(const std::vector<std::shared_ptr<Item>>& items) {
  std::vector<const ApplicationBaseItem*> out;
  out.reserve(items.size());
  for (const auto& item : items) {
    if (item) out.push_back(item.get());
  }
  return out;
}

}  // namespace

// Each document kind has its own block of a hundred codes. Kind 1 has base 200, so code 404 gives
// 200, 503 gives 201 and an unlisted code gives 209. Base + 2 is not produced here: the load
// stages return it themselves for documents they cannot use, as in 102 or 202. A kind outside the
// range gives 1000.
int32_t loaderErrorCode(int32_t kind, int32_t code) {
  if (kind < kDocumentApplication || kind > kDocumentStyle) return 1000;
  const int32_t base = (kind + 1) * 100;
  if (code >= 400 && code <= 499) return base;
  if (code >= 500 && code <= 599) return base + 1;
  switch (code) {
    case 6: return base + 3;
    case 7: return base + 4;
    case 23: return base + 5;
    case 28: return base + 6;
    case 55: return base + 7;
    case 56: return base + 8;
    default: return base + 9;
  }
}

std::string signatureUrl(const std::string& configUrl, const std::string& version) {
  // The length test comes first because the subtraction would wrap for a version longer than the
  // URL. With version "5", "app.5" becomes "app.5.sig" and "app" becomes "app.M.5.sig".
  if (version.size() <= configUrl.size() &&
      configUrl.compare(configUrl.size() - version.size(), version.size(), version) == 0) {
    return configUrl + ".sig";
  }
  return configUrl + ".M." + version + ".sig";
}

// Compares a package's items with the files in its root directory. An item whose file is present
// with the right size becomes available; one without such a file is marked updated when a file of
// the same code but another ending is there.
void scanResourcePackage(const ResourcePackage& package) {
  std::unordered_map<std::string, std::shared_ptr<ResourceItem>> byFileName;
  for (const auto& item : package.getResources()) {
    // emplace keeps the first item of a file name; a later duplicate is not entered and gets no
    // mark.
    if (item) byFileName.emplace(item->getFileName(), item);
  }
  std::set<std::string> olderNames;
  const std::string& root = package.getRootDir();
  FindHandle* handle = nullptr;
  FindEntry entry;
  if (findFirstFile(root.c_str(), "*", &handle, &entry)) {
    char name[520];
    do {
      // In this do-while, continue still evaluates the condition below, so the search moves on to
      // the next entry.
      if (isFindDirectory(&entry)) continue;
      getFindFileName(&entry, name, sizeof name);
      const std::string fileName(name);
      auto it = byFileName.find(fileName);
      if (it != byFileName.end()) {
        const ResourceItem& item = *it->second;
        const std::string path = root + "/" + fileName;
        // An expected size of 0 accepts any size. On a mismatch the item stays in the map, so it
        // is not available but can still be marked updated.
        if (item.getFileSize() != 0 && getFileSize(path.c_str()) != item.getFileSize()) {
          logError(kTag, "%s size mismatch.", fileName.c_str());
        } else {
          it->second->setAvailable(true);
          // Whatever is left in the map after the scan has no usable file.
          byFileName.erase(it);
        }
        continue;
      }
      const size_t dot = fileName.find_last_of('.');
      // Only the last ending is cut: "city.4" records "city", which marks an unmatched item with
      // code "city" as updated. Names without a dot and names ending in ".part" do not count.
      if (dot != std::string::npos && fileName.compare(dot, std::string::npos, ".part") != 0) {
        olderNames.insert(fileName.substr(0, dot));
      }
    } while (findNextFile(handle, "*", &entry));
    findClose(handle);
  }
  for (const auto& named : byFileName) {
    if (olderNames.count(named.second->getCode()) != 0) named.second->setUpdated(true);
  }
}

// The three fetchers share one client, and each reports through its own callback object. Those
// callbacks have no listener until setListener() is called.
ConfigurationLoaderImpl::ConfigurationLoaderImpl(uint32_t hostId, const ConfigurationLoaderParams& options)
    : mHostId(hostId),
      mOptions(options),
      mEnvironment(std::make_shared<Environment>(options)),
      mClient(std::make_shared<HttpClient>(2)),
      mApplicationFetcher(std::make_unique<ConfigurationFetcher>(mClient)),
      mSignatureFetcher(std::make_unique<ConfigurationFetcher>(mClient)),
      mDocumentFetcher(std::make_unique<ConfigurationFetcher>(mClient)),
      mApplicationCallback(std::make_shared<ConfigDownloadCallback>()),
      mSignatureCallback(std::make_shared<ConfigDownloadCallback>()),
      mDocumentCallback(std::make_shared<ConfigDownloadCallback>()) {
  mApplicationFetcher->setDownloadCallback(mApplicationCallback);
  mSignatureFetcher->setDownloadCallback(mSignatureCallback);
  mDocumentFetcher->setDownloadCallback(mDocumentCallback);
}

ConfigurationLoaderImpl::~ConfigurationLoaderImpl() {
  // The fetchers go first: the client may still hold handles that point at them.
  mApplicationFetcher.reset();
  mSignatureFetcher.reset();
  mDocumentFetcher.reset();
  mClient.reset();
}

// The callbacks keep only the raw pointer, so mListener holds the reference that keeps the
// listener alive. No lock is taken here or where run() reads mListener, so set the listener before
// the load starts.
void ConfigurationLoaderImpl::setListener(std::shared_ptr<ConfigurationLoaderListener> listener) {
  mListener = std::move(listener);
  mApplicationCallback->setListener(mListener.get());
  mSignatureCallback->setListener(mListener.get());
  mDocumentCallback->setListener(mListener.get());
}

void ConfigurationLoaderImpl::run() {
  {
    std::lock_guard<std::mutex> lock(mMutex);
    // A loader works once: a second run(), or one after a cancel() that came first, returns
    // without any report.
    if (mState != kIdle) return;
    mState = kRunning;
    // Lets cancel() recognise a call made from inside this load.
    mRunThread = std::this_thread::get_id();
  }
  mEnvironment->prepareDirectories();
  int32_t code = loadApplicationConfiguration();
  if (code == 0) code = loadConfigurations();
  if (code == 0) code = finishLoad();
  // The listener is called without the mutex held, so it may call cancel(), which locks it.
  if (code != 0) {
    if (mListener) mListener->loaderError(code);
  } else if (mListener) {
    mListener->loaderSuccess(mData);
  }
  std::lock_guard<std::mutex> lock(mMutex);
  // Set only after the listener call has returned, so a cancel() that waited for this state
  // returns after the final report.
  mState = kDone;
  mCondition.notify_one();
}

void ConfigurationLoaderImpl::cancel() {
  std::unique_lock<std::mutex> lock(mMutex);
  if (mState == kDone) return;
  // Nothing has started, so there is nothing to wait for; the done state makes a later run()
  // return at once.
  if (mState == kIdle) {
    mState = kDone;
    return;
  }
  // Only the fetchers are told to stop. Parsing is not interrupted, and the wait below lasts until
  // run() has finished.
  mApplicationFetcher->cancel();
  mSignatureFetcher->cancel();
  mDocumentFetcher->cancel();
  // A cancel from the load's own listener cannot wait for the load to end.
  if (mRunThread == std::this_thread::get_id()) return;
  // The wait gives up the mutex while it sleeps, which run() needs to set the done state.
  mCondition.wait(lock, [this] { return mState == kDone; });
}

// Fetches the application document unless offline, parses it, and with verification on checks its
// signature before it takes the stored name. Offline mode switches verification off and reads the
// stored copy.
int32_t ConfigurationLoaderImpl::loadApplicationConfiguration() {
  const bool offline = (mOptions.flags & kLoaderOffline) != 0;
  const bool verify = !offline && (mOptions.flags & kLoaderVerifySignature) != 0;
  const std::string path = (mOptions.flags & kLoaderStaged) ? ConfigurationUtil::getStagedApplicationConfigPath(*mEnvironment)
                                                            : ConfigurationUtil::getApplicationConfigPath(*mEnvironment);
  // A document that must pass the signature check is read from a temporary
  // name, so that a rejected one never replaces the stored copy.
  const std::string readPath = verify ? path + kUnverifiedSuffix : path;
  if (!offline) {
    auto* handle = new FileRequestHandle(mOptions.configUrl, readPath, 0,
                                         reinterpret_cast<void*>(static_cast<intptr_t>(kDocumentApplication)));
    applyTls(handle, mOptions);
    mApplicationFetcher->addHandle(handle);
    handle->release();
    if (!mApplicationFetcher->run()) {
      if (verify) removeFile(readPath.c_str());
      return loaderErrorCode(kDocumentApplication, mApplicationFetcher->getErrorCode());
    }
  }
  std::unique_ptr<std::vector<char>> bytes = readDocumentFile(readPath, kTag);
  // The last byte of the buffer is not part of the document, hence size() - 1 below: 11 bytes hold
  // a document of 10. Fewer than 2 bytes therefore mean there is no content.
  if (!bytes || bytes->size() < 2) {
    if (verify) removeFile(readPath.c_str());
    return 102;
  }
  ApplicationParseOptions parseOptions;
  parseOptions.useCdnPrefixes = (mOptions.flags & kLoaderUseCdnPrefixes) != 0;
  parseOptions.resourceVersion = static_cast<uint32_t>(mOptions.resourceVersion);
  parseOptions.identifier = mOptions.identifier;
  std::shared_ptr<ApplicationConfiguration> application(
      parseApplicationConfiguration(bytes->data(), bytes->size() - 1, parseOptions));
  if (!application) {
    logError(kTag, "failed to parse the appconfig.");
    if (verify) removeFile(readPath.c_str());
    return 102;
  }
  // Set before the signature check because verifySignature() needs the version from the parsed
  // document. If the check fails, the returned code keeps the later stages from using it.
  mApplication = application;
  if (verify) {
    const int32_t code = verifySignature(*bytes);
    if (code != 0) {
      removeFile(readPath.c_str());
      return code;
    }
    // Both names lie in the same directory, as they differ only in the suffix, so the rename
    // replaces an older copy without a second write of the content.
    if (std::rename(readPath.c_str(), path.c_str()) != 0) {
      logError(kTag, "cannot store the verified appconfig.");
      removeFile(readPath.c_str());
      return 102;
    }
  }
  return 0;
}

// Fetches the signature into memory and gives it to the host's verifier with the document's bytes,
// less the extra last one. A failed download, a missing verifier and a refusal all give 102.
int32_t ConfigurationLoaderImpl::verifySignature(const std::vector<char>& document) {
  auto* handle = new BufferRequestHandle(signatureUrl(mOptions.configUrl, mApplication->getVersion()), 0,
                                         reinterpret_cast<void*>(static_cast<intptr_t>(kDocumentApplication)));
  applyTls(handle, mOptions);
  mSignatureFetcher->addHandle(handle);
  const bool downloaded = mSignatureFetcher->run();
  bool accepted = false;
  if (downloaded && mOptions.verifier) {
    accepted = mOptions.verifier(reinterpret_cast<const uint8_t*>(document.data()), document.size() - 1,
                                 handle->getData(), handle->getSize());
  }
  // Released only now, because the verifier reads the signature from the handle's own buffer.
  handle->release();
  if (!accepted) {
    logError(kTag, downloaded ? "the appconfig signature was rejected." : "the appconfig signature is missing.");
    return 102;
  }
  return 0;
}

std::vector<const ApplicationBaseItem*> ConfigurationLoaderImpl::collectMissingFiles(
    const std::string& directory, const std::vector<const ApplicationBaseItem*>& items) const {
  // Keyed by name so that items sharing a local file are requested once; the result comes out in
  // name order. Only presence is tested, not size or content.
  std::map<std::string, const ApplicationBaseItem*> missing;  // by local file name; the first item counts
  for (const ApplicationBaseItem* item : items) {
    const std::string& name = item->getLocalFileName();
    std::string path = directory;
    path += '/';
    path += name;
    if (!holdsFile(path)) missing.emplace(name, item);
  }
  std::vector<const ApplicationBaseItem*> out;
  out.reserve(missing.size());
  for (const auto& entry : missing) out.push_back(entry.second);
  return out;
}

// Only queues the request; the transfer starts when loadConfigurations() runs the document
// fetcher.
void ConfigurationLoaderImpl::addDocumentRequest(const std::string& url, const std::string& target, int32_t kind) {
  auto* handle = new FileRequestHandle(url, target, 0, reinterpret_cast<void*>(static_cast<intptr_t>(kind)));
  applyTls(handle, mOptions);
  mDocumentFetcher->addHandle(handle);
  handle->release();
}

// Fills the gaps on disk for all four kinds, then parses them. Success means that mResources,
// mLayers, mStyles and mSettings are all set, which finishLoad() relies on.
int32_t ConfigurationLoaderImpl::loadConfigurations() {
  struct Kind {
    int32_t document;
    int directory;
    std::vector<const ApplicationBaseItem*> items;
    const char* offlineMessage;
    int32_t offlineCode;
  };
  const ApplicationConfiguration& app = *mApplication;
  // The order decides which error an offline load reports: with layer and style files both missing
  // it is 200, not 400.
  const Kind kinds[] = {
      {kDocumentLayer, Environment::kLayerDir, baseItems(app.getLayerItems()),
       "offline mode. layer config files are missing!", 200},
      {kDocumentResource, Environment::kResourceConfigDir, baseItems(app.getResourceItems()),
       "offline mode. resource config files are missing!", 300},
      {kDocumentStyle, Environment::kStyleDir, baseItems(app.getStyleItems()),
       "offline mode. style config files are missing!", 400},
      {kDocumentSetting, Environment::kSettingDir, baseItems(app.getSettingItems()),
       "offline mode. setting files are missing!", 1000},
  };
  const bool offline = (mOptions.flags & kLoaderOffline) != 0;
  bool requested = false;
  for (const Kind& kind : kinds) {
    const std::string directory = mEnvironment->getConfigurationDirectory(kind.directory);
    const auto missing = collectMissingFiles(directory, kind.items);
    if (missing.empty()) continue;
    if (offline) {
      logError(kTag, "%s", kind.offlineMessage);
      return kind.offlineCode;
    }
    for (const ApplicationBaseItem* item : missing) {
      // The version is appended to the address: "roads" with version "3" is requested as "roads.3"
      // but stored under the item's local file name.
      addDocumentRequest(item->getUri() + "." + item->getVersion(), directory + "/" + item->getLocalFileName(),
                         kind.document);
      requested = true;
    }
  }
  // One run serves the requests of all kinds, so the fetcher is asked which kind failed to pick
  // the block of codes. With every file present it is not run at all.
  if (requested && !mDocumentFetcher->run()) {
    return loaderErrorCode(mDocumentFetcher->getFailedKind(), mDocumentFetcher->getErrorCode());
  }

  // This flag concerns the documents parsed below; broken resource packages have a flag of their
  // own in finishLoad().
  const bool removeBroken = (mOptions.flags & kLoaderKeepBrokenDocuments) == 0;
  mResources = createResourceConfiguration(app, mOptions, *mEnvironment, removeBroken);
  if (!mResources) {
    logError(kTag, "failed to parse the resource config!");
    return 302;
  }
  mLayers = createLayerConfiguration(app, mOptions, mEnvironment->getConfigurationDirectory(Environment::kLayerDir),
                                     removeBroken);
  if (!mLayers) {
    logError(kTag, "failed to parse the layer config.");
    return 202;
  }
  mStyles = createStyleConfiguration(mApplication, mEnvironment->getConfigurationDirectory(Environment::kStyleDir),
                                     removeBroken, (mOptions.flags & kLoaderStylesWithoutFiles) == 0,
                                     (mOptions.flags & kLoaderStylesByLoader) != 0);
  if (!mStyles) {
    logError(kTag, "failed to parse the style config.");
    return 402;
  }
  mSettings = parseSettingConfiguration(app, mEnvironment->getConfigurationDirectory(Environment::kSettingDir),
                                        removeBroken);
  if (!mSettings) {
    logError(kTag, "failed to parse the setting config.");
    return 1000;
  }
  return 0;
}

int32_t ConfigurationLoaderImpl::finishLoad() {
  auto data = std::make_shared<ConfigurationData>(mHostId, mOptions, mApplication, mResources, mLayers, mStyles,
                                                  mSettings, mEnvironment);
  const bool removeBroken = (mOptions.flags & kLoaderKeepBrokenPackages) == 0;
  // All removals come before the first scan, so the marks set by scanResourcePackage() describe
  // the files that remain.
  for (const auto& entry : mResources->getPackages()) {
    if (entry.second && removeBroken) ConfigurationUtil::removeBrokenPackage(*entry.second);
  }
  for (const auto& entry : mResources->getPackages()) {
    if (entry.second) scanResourcePackage(*entry.second);
  }
  // With the defer flag set, no clean-up happens during the load.
  if ((mOptions.flags & kLoaderDeferCleanUp) == 0) data->cleanUp();
  mData = std::move(data);
  return 0;
}

}  // namespace qel
