/*
 * Keeps a list of staged configurations ordered by version plus one active configuration, and
 * answers resource lookups from both. Staging and activation give a configuration its link to this
 * root, and the link is cleared once the configuration is neither staged nor active. One mutex
 * guards the list and the active pointer, another guards the observers. The static load functions
 * use the process-wide executor, whichever root the caller holds.
 */
#include "MCL/ConfigurationRoot.h"

#include <algorithm>

#include "MCL/ConfigurationLoader.h"
#include "MCL/MCLObserver.h"
#include "MCL/parser/ApplicationConfiguration.h"
#include "MCL/parser/ConfigurationData.h"
#include "MCL/parser/ResourceConfiguration.h"
#include "MCL/util/SerialTaskExecutor.h"

namespace qel {

namespace {

// A configuration without an application part gets the empty version, which sorts behind each
// non-empty one. The result is a reference, so data has to stay alive while it is used.
const std::string& versionOf(const ConfigurationData& data) {
  static const std::string& kNone = *new std::string();  // outlives the exit handlers
  auto app = data.getApplicationConfiguration();
  return app ? app->getVersion() : kNone;
}

}  // namespace

ConfigurationRoot::Singleton::Singleton()
    : executor(std::make_unique<SerialTaskExecutor>()), root(ConfigurationRoot::create()) {
  // Runs inside the initialisation of the static in instance(), so the executor is started before
  // a caller can post to it.
  executor->start();
}

ConfigurationRoot::Singleton& ConfigurationRoot::instance() {
  // Never destroyed: its thread and root live until the process ends.
  static Singleton* singleton = new Singleton();
  return *singleton;
}

std::shared_ptr<ConfigurationRoot> ConfigurationRoot::get() { return instance().root; }

// The task may already be running when its id is returned, so it must be fully set up beforehand.
// An empty pointer gives 0.
uint64_t ConfigurationRoot::loadTask(const std::shared_ptr<ExecutionTask>& task) {
  if (!task) return 0;
  instance().executor->post(task);
  return task->getId();
}

uint64_t ConfigurationRoot::loadTask(const ConfigurationLoader& loader) { return loadTask(loader.getImpl()); }

void ConfigurationRoot::cancelTask(const std::shared_ptr<ExecutionTask>& task) {
  if (task) instance().executor->cancel(task->getId());
}

void ConfigurationRoot::cancelTask(const ConfigurationLoader& loader) { cancelTask(loader.getImpl()); }

std::shared_ptr<ConfigurationRoot> ConfigurationRoot::create() {
  std::shared_ptr<ConfigurationRoot> root(new ConfigurationRoot());
  // Without this self reference, staging and activation would hand configurations an empty root.
  root->mSelf = root;
  return root;
}

ConfigurationRoot::ConfigurationRoot() = default;

ConfigurationRoot::~ConfigurationRoot() = default;

bool ConfigurationRoot::stageConfigurationData(const std::shared_ptr<ConfigurationData>& data) {
  if (!data) return false;
  {
    std::lock_guard<std::mutex> lock(mDataMutex);
    // Duplicates are found by pointer, so two separate objects with the same version can both be
    // staged.
    if (std::find(mStaged.begin(), mStaged.end(), data) != mStaged.end()) return false;
    // After every entry of a greater or equal version.
    const std::string& version = versionOf(*data);
    // Finds the first entry with a smaller version, comparing as text: adding "2" to "3", "2", "1"
    // puts it between "2" and "1".
    auto at = std::upper_bound(mStaged.begin(), mStaged.end(), version,
                               [](const std::string& v, const std::shared_ptr<ConfigurationData>& entry) {
                                 return versionOf(*entry) < v;
                               });
    mStaged.insert(at, data);
  }
  data->setConfigurationRoot(mSelf.lock());
  return true;
}

bool ConfigurationRoot::unstageConfigurationData(const std::shared_ptr<ConfigurationData>& data) {
  if (!data) return false;
  std::lock_guard<std::mutex> lock(mDataMutex);
  auto it = std::find(mStaged.begin(), mStaged.end(), data);
  if (it == mStaged.end()) return false;
  mStaged.erase(it);
  // The active configuration keeps its link to the root when it leaves the staged list.
  if (data != mActive) data->clearConfigurationRoot();
  return true;
}

// An empty pointer deactivates the current configuration. The data mutex is free during both
// observer rounds, so observers can query this root: the first round still sees the old
// configuration as active.
bool ConfigurationRoot::setActiveConfigurationData(const std::shared_ptr<ConfigurationData>& data) {
  std::shared_ptr<ConfigurationData> old;
  {
    std::lock_guard<std::mutex> lock(mDataMutex);
    if (data == mActive) return false;
    old = mActive;
  }
  // Observers are called on a copy of the list, outside the observer mutex:
  // an observer that stops services may add or remove observers meanwhile.
  for (MCLObserver* observer : observersCopy()) observer->onConfigurationDataWillChange(old);
  {
    std::lock_guard<std::mutex> lock(mDataMutex);
    if (old && std::find(mStaged.begin(), mStaged.end(), old) == mStaged.end()) old->clearConfigurationRoot();
    if (data) data->setConfigurationRoot(mSelf.lock());
    mActive = data;
  }
  // Takes a fresh copy, so an observer added during the first round is told of the change here.
  for (MCLObserver* observer : observersCopy()) observer->onConfigurationDataDidChange(data);
  return true;
}

std::shared_ptr<ConfigurationData> ConfigurationRoot::getActiveConfigurationData() const {
  std::lock_guard<std::mutex> lock(mDataMutex);
  return mActive;
}

std::vector<std::shared_ptr<ConfigurationData>> ConfigurationRoot::getStagedConfigurationData() const {
  std::lock_guard<std::mutex> lock(mDataMutex);
  return mStaged;
}

void ConfigurationRoot::addObserver(MCLObserver* observer) {
  if (!observer) return;
  std::lock_guard<std::mutex> lock(mObserverMutex);
  mObservers.push_back(observer);
}

void ConfigurationRoot::removeObserver(MCLObserver* observer) {
  std::lock_guard<std::mutex> lock(mObserverMutex);
  mObservers.erase(std::remove(mObservers.begin(), mObservers.end(), observer), mObservers.end());
}

std::vector<MCLObserver*> ConfigurationRoot::observersCopy() const {
  std::lock_guard<std::mutex> lock(mObserverMutex);
  return mObservers;
}

// A configuration that is both staged and active appears twice, which only repeats a failed
// lookup.
std::vector<std::shared_ptr<ConfigurationData>> ConfigurationRoot::lookupOrderLocked() const {
  std::vector<std::shared_ptr<ConfigurationData>> order = mStaged;
  if (mActive) order.push_back(mActive);
  return order;
}

std::string ConfigurationRoot::findResourcePath(const std::string& packageCode, const std::string& itemCode) const {
  std::lock_guard<std::mutex> lock(mDataMutex);
  for (const auto& data : lookupOrderLocked()) {
    auto resources = data->getResourceConfiguration();
    if (!resources) continue;
    std::string path = resources->getResourcePath(packageCode, itemCode);
    // The first non-empty path wins, so a staged configuration takes precedence over the active
    // one.
    if (!path.empty()) return path;
  }
  return std::string();
}

std::shared_ptr<ResourcePackage> ConfigurationRoot::findResourcePackage(const std::string& packageCode) const {
  std::lock_guard<std::mutex> lock(mDataMutex);
  for (const auto& data : lookupOrderLocked()) {
    auto resources = data->getResourceConfiguration();
    if (!resources) continue;
    // Stops at the first configuration that has the package, whereas findResourcePath moves on
    // when a path comes back empty; the two can therefore answer from different configurations.
    if (auto package = resources->findPackage(packageCode)) return package;
  }
  return nullptr;
}

}  // namespace qel
