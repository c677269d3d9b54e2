/*
 * Builds cache file names for custom layers and deletes the cached files that no current layer
 * claims. The clean-up first collects the names still in use, then scans the directory for other
 * regular files, and removes those last. It relies on the loader naming its files through the same
 * function, so a change to the name format makes existing files count as unused.
 */
#include "MapEngine/ServiceLayer/CustomLayerCache.h"

#include <sys/stat.h>

#include <cstdio>
#include <set>
#include <vector>

#include "MCL/parser/ConfigurationData.h"
#include "MCL/parser/LayerConfiguration.h"
#include "MCL/parser/LayerInfo.h"
#include "MCL/util/Environment.h"
#include "MCL/util/SafePath.h"
#include "base/FileSystem.h"

namespace qel {

std::string makeCustomLayerCacheName(const LayerInfo& layer, const std::string& loaderOptions,
                                     const std::string& version) {
  // Layer 7 with options "abc" and version "12" gives "LD1Layer_7_abc_12.db"; snprintf cuts longer
  // names to fit the buffer.
  char name[520];
  std::snprintf(name, sizeof name, "LD1Layer_%d_%s_%s.db", int(layer.getId()), loaderOptions.c_str(),
                version.c_str());
  // The version and options come from downloaded text: the name stays one plain file name.
  return ConfigurationUtil::makeSafeFileName(name);
}

void cleanUpCustomLayerCacheFiles(const std::shared_ptr<ConfigurationData>& configuration) {
  if (!configuration) return;
  std::shared_ptr<Environment> env = configuration->getEnvironment();
  if (!env) return;
  // Stays empty when there is no layer configuration, and then every regular file found is
  // removed.
  std::set<std::string> keep;
  if (std::shared_ptr<LayerConfiguration> layers = configuration->getLayerConfiguration()) {
    const std::string& options = configuration->getLoaderOptions().identifier;
    for (size_t i = 0; i < layers->getLayerCount(); ++i) {
      const LayerInfo& layer = layers->getLayerAt(i);
      if ((layer.getFlags() & kLayerMapLayer) && layer.getSourceRecord().kind == kSourceCustom)
        keep.insert(makeCustomLayerCacheName(layer, options, layer.getSourceRecord().version));
    }
  }

  const std::string dir = env->getDataDirectory(Environment::kCustomCacheDir);
  // Only a real directory is cleaned: a link there could point anywhere.
  struct stat st {};
  if (dir.empty() || ::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;

  // Deletion waits until the search is closed, so the directory does not change under the running
  // scan.
  std::vector<std::string> remove;
  FindHandle* handle = nullptr;
  FindEntry entry;
  for (bool found = findFirstFile(dir.c_str(), "*", &handle, &entry); found;
       found = findNextFile(handle, "*", &entry)) {
    if (entry.isDirectory || keep.count(entry.name)) continue;
    const std::string path = dir + "/" + entry.name;
    // Regular files only; links and special files stay untouched.
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) remove.push_back(path);
  }
  if (handle) findClose(handle);
  for (const std::string& path : remove) removeFile(path.c_str());
}

}  // namespace qel
