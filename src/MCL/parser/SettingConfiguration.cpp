/*
 * Loads the setting files that an application configuration lists and keeps the "body" of each
 * under its setting code. parseSettingConfiguration builds a path per item, checks that it stays
 * inside the setting directory, reads it through readSettingBody and parseSettingDocument, and
 * hands the result to store. A failure at any step shows as a null body, so a bad file costs its
 * own code and the loop goes on.
 */
#include "MCL/parser/SettingConfiguration.h"

#include "base/FileSystem.h"
#include "base/Log.h"
#include "MCL/parser/ApplicationConfiguration.h"
#include "MCL/parser/DocumentFile.h"
#include "MCL/parser/JsonReader.h"
#include "MCL/util/SafePath.h"

namespace qel {

namespace {

constexpr const char* kTag = "SettingConfiguration";

// The file's "body" as a document of its own; null when the file fails.
std::unique_ptr<rapidjson::Document> readSettingBody(const std::string& path) {
  auto bytes = readDocumentFile(path, kTag);
  if (!bytes) return nullptr;
  // The buffer's last byte is kept out of the parsed length. The buffer must hold at least one
  // byte, since 0 - 1 would wrap to a huge length.
  return parseSettingDocument(bytes->data(), bytes->size() - 1);
}

}  // namespace

std::unique_ptr<rapidjson::Document> parseSettingDocument(const char* bytes, size_t length) {
  const size_t skip = skipByteOrderMark(bytes, length);
  auto doc = std::make_unique<rapidjson::Document>();
  doc->Parse<kJsonParseFlags>(bytes + skip, length - skip);
  if (doc->HasParseError()) {
    logError(kTag, "JSON parsing failed.");
    return nullptr;
  }
  if (!doc->IsObject()) return nullptr;
  auto it = doc->FindMember("body");
  if (it == doc->MemberEnd()) return nullptr;
  // The body becomes the document's root; its memory stays in the document's pool.
  rapidjson::Value body;
  // The body is taken out into a local first, because swapping the root directly with a value
  // inside it would leave the body containing itself.
  body.Swap(it->value);
  rapidjson::Value& root = *doc;
  root.Swap(body);
  return doc;
}

SettingConfiguration::SettingConfiguration() { settings_.max_load_factor(1.0f); }
SettingConfiguration::~SettingConfiguration() = default;

const rapidjson::Value* SettingConfiguration::findSetting(const std::string& code) const {
  auto it = settings_.find(code);
  return it == settings_.end() ? nullptr : it->second.get();
}

void SettingConfiguration::store(const std::string& code, std::unique_ptr<rapidjson::Document> body) {
  // A null body is ignored, so an earlier body for the code stays.
  if (body) settings_[code] = std::move(body);
}

std::shared_ptr<SettingConfiguration> parseSettingConfiguration(const ApplicationConfiguration& application,
                                                                const std::string& settingDirectory,
                                                                bool removeBrokenFiles) {
  auto settings = std::make_shared<SettingConfiguration>();
  for (const auto& item : application.getSettingItems()) {
    if (!item) continue;
    const std::string path = settingDirectory + "/" + item->getLocalFileName();
    // Guards the deletion below as well as the read: a file name that leads out of the directory
    // is logged, but the file is neither opened nor removed.
    const bool inside = ConfigurationUtil::isPathInside(settingDirectory, path);
    auto body = inside ? readSettingBody(path) : nullptr;
    if (body) {
      settings->store(item->getCode(), std::move(body));
      continue;
    }
    logError(kTag, "failed to parse %s", item->getLocalFileName().c_str());
    if (removeBrokenFiles && inside) removeFile(path.c_str());
  }
  return settings;
}

}  // namespace qel
