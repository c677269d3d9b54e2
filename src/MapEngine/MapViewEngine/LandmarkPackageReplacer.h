// Package-code replacements that a map style applies to landmark packages.
#pragma once

#include <map>
#include <string>

namespace qel {

class PackageCodeReplacer {
 public:
  virtual ~PackageCodeReplacer() = default;
  // The replacement of the code, or the code itself.
  virtual std::string replace(const std::string& code) const = 0;
};

class LandmarkPackageReplacer : public PackageCodeReplacer {
 public:
  std::string replace(const std::string& code) const override;
  // One "code:replacement" pair; a text without ":" is ignored, the first pair of a code stays.
  void addMapping(const std::string& text);

 private:
  std::map<std::string, std::string> mappings_;
};

}  // namespace qel
