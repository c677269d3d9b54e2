// The bodies of the setting files, by setting code.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include <rapidjson/document.h>

namespace qel {

class ApplicationConfiguration;

class SettingConfiguration {
 public:
  SettingConfiguration();
  ~SettingConfiguration();
  SettingConfiguration(const SettingConfiguration&) = delete;
  SettingConfiguration& operator=(const SettingConfiguration&) = delete;

  // The stored body for that code (exact match), or null; valid while this lives.
  const rapidjson::Value* findSetting(const std::string& code) const;

  // A later body for the same code replaces the earlier one.
  void store(const std::string& code, std::unique_ptr<rapidjson::Document> body);
  size_t size() const { return settings_.size(); }

 private:
  std::unordered_map<std::string, std::unique_ptr<rapidjson::Document>> settings_;
};

// The "body" of one setting document (a leading byte-order mark is skipped) as
// a document of its own; null (JSON errors logged) when there is none.
std::unique_ptr<rapidjson::Document> parseSettingDocument(const char* bytes, size_t length);

// Never empty: files that fail are logged (and deleted when `removeBrokenFiles`
// is set) and leave their code absent.
std::shared_ptr<SettingConfiguration> parseSettingConfiguration(const ApplicationConfiguration& application,
                                                                const std::string& settingDirectory,
                                                                bool removeBrokenFiles);

}  // namespace qel
