// Where loaded configurations are staged and where one of them is active; the
// process-wide instance also owns the serial task thread of every load.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qel {

class ConfigurationData;
class ConfigurationLoader;
class ExecutionTask;
class MCLObserver;
class ResourcePackage;
class SerialTaskExecutor;

class ConfigurationRoot {
 public:
  // The process-wide instance: made on first use, never destroyed.
  struct Singleton {
    Singleton();
    std::unique_ptr<SerialTaskExecutor> executor;  // started when made
    std::shared_ptr<ConfigurationRoot> root;
  };

  static Singleton& instance();
  static std::shared_ptr<ConfigurationRoot> get();
  // Posts a configuration or resource load to the serial task thread; returns its id.
  static uint64_t loadTask(const std::shared_ptr<ExecutionTask>& task);
  static uint64_t loadTask(const ConfigurationLoader& loader);
  // A waiting load is dropped; a running one is cancelled and the call
  // returns after it ended.
  static void cancelTask(const std::shared_ptr<ExecutionTask>& task);
  static void cancelTask(const ConfigurationLoader& loader);

  // A root of its own (the process-wide one comes from get()).
  static std::shared_ptr<ConfigurationRoot> create();
  ~ConfigurationRoot();
  ConfigurationRoot(const ConfigurationRoot&) = delete;
  ConfigurationRoot& operator=(const ConfigurationRoot&) = delete;

  bool stageConfigurationData(const std::shared_ptr<ConfigurationData>& data);
  bool unstageConfigurationData(const std::shared_ptr<ConfigurationData>& data);
  // False when it already is the active one; observers are told before and after.
  bool setActiveConfigurationData(const std::shared_ptr<ConfigurationData>& data);
  std::shared_ptr<ConfigurationData> getActiveConfigurationData() const;
  std::vector<std::shared_ptr<ConfigurationData>> getStagedConfigurationData() const;

  // Not owned; an observer added twice is told twice.
  void addObserver(MCLObserver* observer);
  // Removes every entry of the observer.
  void removeObserver(MCLObserver* observer);

  // Asked of the staged configurations in list order, then of the active one.
  std::string findResourcePath(const std::string& packageCode, const std::string& itemCode) const;
  std::shared_ptr<ResourcePackage> findResourcePackage(const std::string& packageCode) const;

 private:
  ConfigurationRoot();
  // Staged, then active; under the data mutex.
  std::vector<std::shared_ptr<ConfigurationData>> lookupOrderLocked() const;
  std::vector<MCLObserver*> observersCopy() const;

  std::weak_ptr<ConfigurationRoot> mSelf;
  mutable std::mutex mDataMutex;
  std::vector<std::shared_ptr<ConfigurationData>> mStaged;  // descending version
  std::shared_ptr<ConfigurationData> mActive;
  mutable std::mutex mObserverMutex;
  std::vector<MCLObserver*> mObservers;
};

}  // namespace qel
