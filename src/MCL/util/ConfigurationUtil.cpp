/*
 * Names the application configuration files and deletes what a configuration no longer refers to.
 * The stale functions collect the names to keep from the configuration they are given, list a
 * directory one level deep and remove the rest, so they must be given the configuration that stays
 * in use. Broken packages go in two steps: markPackageBroken leaves a ".broken" file, and
 * removeBrokenPackage deletes a directory only when it finds one. Each file is checked with
 * isPathInside before it is removed.
 */
#include "MCL/util/ConfigurationUtil.h"

#include <cstdio>
#include <unordered_set>
#include <vector>

#include "base/FileSystem.h"
#include "base/Log.h"
#include "MCL/parser/ApplicationConfiguration.h"
#include "MCL/parser/ResourceConfiguration.h"
#include "MCL/parser/ResourcePackage.h"
#include "MCL/util/Environment.h"

namespace qel::ConfigurationUtil {

namespace {

constexpr const char* kTag = "ConfigurationUtil";
constexpr size_t kMaxPathLength = 519;  // directory walks join paths in 520-byte buffers

struct DirEntry {
  std::string name;
  bool isDirectory;
};

// Every entry of the directory except "." and ".."; empty when it cannot be opened.
std::vector<DirEntry> listDirectory(const std::string& directory) {
  std::vector<DirEntry> out;
  FindHandle* handle = nullptr;
  FindEntry entry;
  if (!findFirstFile(directory.c_str(), "*", &handle, &entry)) return out;
  char name[520];
  // findFirstFile has already filled the first entry, so the body runs before the search advances.
  // A continue jumps to the loop condition and still moves on to the next entry.
  do {
    getFindFileName(&entry, name, sizeof name);
    const std::string text(name);
    if (text == "." || text == "..") continue;
    out.push_back({text, isFindDirectory(&entry)});
  } while (findNextFile(handle, "*", &entry));
  findClose(handle);
  return out;
}

std::string join(const std::string& directory, const std::string& name) {
  std::string path = directory + "/" + name;
  if (path.size() > kMaxPathLength) path.resize(kMaxPathLength);
  return path;
}

// The parent of a path ("" when it has no '/').
std::string parentOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  // "/a/b" gives "/a", while "/a" gives "", because its slash is the first character.
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// A package directory is trusted for writes only when it sits, without any
// "..", directly below some directory.
bool packageRootIsSafe(const std::string& root) {
  const std::string parent = parentOf(root);
  // A root such as "/a", or a name without a slash, has an empty parent and is refused.
  return !parent.empty() && isPathInside(parent, root);
}

// Empties one level: subdirectories and their contents stay. root is the boundary that paths must
// lie in and may be a directory further up.
void removeFilesIn(const std::string& directory, const std::string& root) {
  for (const auto& e : listDirectory(directory)) {
    if (e.isDirectory) continue;
    const std::string path = join(directory, e.name);
    if (isPathInside(root, path)) removeFile(path.c_str());
  }
}

// keep holds bare file names, compared exactly, and an empty set removes every file directly in
// the directory. Subdirectories stay.
void removeStale(const std::string& directory, const std::unordered_set<std::string>& keep,
                 const std::string& root) {
  std::vector<std::string> stale;
  for (const auto& e : listDirectory(directory)) {
    if (!e.isDirectory && keep.count(e.name) == 0) stale.push_back(join(directory, e.name));
  }
  for (const auto& path : stale) {
    if (isPathInside(root, path)) removeFile(path.c_str());
  }
}

// A template because the item lists hold different types; the elements need only be pointers with
// getLocalFileName. Null items are skipped.
template <typename Items>
std::unordered_set<std::string> localNames(const Items& items) {
  std::unordered_set<std::string> names;
  for (const auto& item : items) {
    if (item) names.insert(item->getLocalFileName());
  }
  return names;
}

}  // namespace

std::string getApplicationConfigPath(const Environment& environment) {
  return environment.getConfigurationDirectory(Environment::kApplicationDir) + "/application.conf";
}

// Lies beside the final file and differs from it by the "_tmp" ending.
std::string getStagedApplicationConfigPath(const Environment& environment) {
  return environment.getConfigurationDirectory(Environment::kApplicationDir) + "/application.conf_tmp";
}

void markPackageBroken(const ResourcePackage& package) {
  const std::string& root = package.getRootDir();
  logError(kTag, "broken package marked: %s", root.c_str());
  if (!packageRootIsSafe(root)) return;
  const std::string marker = join(root, ".broken");
  // The existence of the marker is the whole message, so it is closed empty. If it cannot be
  // created, the package stays unmarked and the caller is not told.
  if (FILE* f = std::fopen(marker.c_str(), "wb")) std::fclose(f);
}

void removeBrokenPackage(const ResourcePackage& package) {
  const std::string& root = package.getRootDir();
  // Does nothing for a package that was not marked before.
  if (!packageRootIsSafe(root) || !fileExists(join(root, ".broken").c_str())) return;
  removeFilesIn(root, root);
  removeDirectory(root.c_str());
}

// Each directory is compared with its own item list, so an empty list clears the files of that
// directory.
void removeStaleConfigurationFiles(const ApplicationConfiguration& application, const Environment& environment) {
  const std::string& root = environment.getRootDir();
  removeStale(environment.getConfigurationDirectory(Environment::kLayerDir), localNames(application.getLayerItems()),
              root);
  removeStale(environment.getConfigurationDirectory(Environment::kResourceConfigDir),
              localNames(application.getResourceItems()), root);
  removeStale(environment.getConfigurationDirectory(Environment::kStyleDir), localNames(application.getStyleItems()),
              root);
  removeStale(environment.getConfigurationDirectory(Environment::kSettingDir),
              localNames(application.getSettingItems()), root);
}

void removeStalePackageDirectories(const ResourceConfiguration& resources, const Environment& environment) {
  const std::string& root = environment.getRootDir();
  const std::string packagesDir = environment.getConfigurationDirectory(Environment::kResourceRootDir);
  std::unordered_set<std::string> keep;
  for (const auto& entry : resources.getPackages()) {
    const std::string& dir = entry.second->getRootDir();
    const size_t slash = dir.find_last_of('/');
    // listDirectory returns bare names, so the last path component is kept:
    // "/data/res/12_000000000" protects "12_000000000".
    keep.insert(slash == std::string::npos ? dir : dir.substr(slash + 1));
  }
  std::vector<std::string> stale;
  for (const auto& e : listDirectory(packagesDir)) {
    // Directories whose names start with a dot are left alone, whether or not a package uses them.
    if (e.isDirectory && e.name[0] != '.' && keep.count(e.name) == 0) stale.push_back(join(packagesDir, e.name));
  }
  for (const auto& dir : stale) {
    if (!isPathInside(root, dir)) continue;
    // The files are removed before the directory that holds them.
    removeFilesIn(dir, root);
    removeDirectory(dir.c_str());
  }
}

void removeStalePackageFiles(const ResourceConfiguration& resources, const Environment& environment) {
  const std::string& root = environment.getRootDir();
  for (const auto& entry : resources.getPackages()) {
    // Dereferenced without a test, so the configuration must hold no null packages.
    const ResourcePackage& package = *entry.second;
    std::unordered_set<std::string> keep;
    // The set holds item file names alone, so a ".broken" marker counts as stale here.
    for (const auto& item : package.getResources()) keep.insert(item->getFileName());
    removeStale(package.getRootDir(), keep, root);
  }
}

}  // namespace qel::ConfigurationUtil
