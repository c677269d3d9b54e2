// File-system steps on the configuration tree: document paths, broken package
// marks and the removal of stale files.
#pragma once

#include <string>

#include "MCL/util/SafePath.h"

namespace qel {

class ApplicationConfiguration;
class Environment;
class ResourceConfiguration;
class ResourcePackage;

namespace ConfigurationUtil {

std::string getApplicationConfigPath(const Environment& environment);
std::string getStagedApplicationConfigPath(const Environment& environment);

// Creates (or truncates) the empty marker ".broken" in the package directory.
void markPackageBroken(const ResourcePackage& package);
// For a marked package: deletes the files directly in its directory, then the
// directory itself (which stays while it holds subdirectories).
void removeBrokenPackage(const ResourcePackage& package);

// Deletes the files of the kind's directory that no item of that kind names.
void removeStaleConfigurationFiles(const ApplicationConfiguration& application, const Environment& environment);
// Deletes package directories that no package of the configuration uses.
void removeStalePackageDirectories(const ResourceConfiguration& resources, const Environment& environment);
// Deletes the files in each package directory that are not item files.
void removeStalePackageFiles(const ResourceConfiguration& resources, const Environment& environment);

}  // namespace ConfigurationUtil
}  // namespace qel
