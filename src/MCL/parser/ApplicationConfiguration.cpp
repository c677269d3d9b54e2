/*
 * Turns the root JSON document of a configuration package into an ApplicationConfiguration,
 * exposed through const getters. Control runs from parseApplicationConfiguration, which handles
 * raw bytes, to buildApplicationConfiguration, which fills the private Record in a fixed order:
 * plain fields and properties, then the URI placeholder table, then the four item lists. The order
 * matters because item URIs are resolved through that table while the items are read. Items that
 * fail a version or type filter are dropped silently, whereas a document left without layers or
 * without styles is refused as a whole.
 */
#include "MCL/parser/ApplicationConfiguration.h"

#include <cstdio>

#include "base/Log.h"
#include "MCL/parser/JsonReader.h"
#include "MCL/util/SafePath.h"

namespace qel {

namespace {

constexpr const char* kTag = "ApplicationConfiguration";
constexpr uint32_t kConfigurationSdkVersion = 7;
constexpr size_t kMaxFileNameLength = 519;  // names are formed in 520-byte buffers

// A bound of 0 means no bound, and getJsonUint also yields 0 for an absent, negative or
// non-numeric value, so a malformed bound lets the item through. Both ends are inclusive: with
// version 7, minSdkVer 7 passes, while minSdkVer 8 or maxSdkVer 6 drops the item.
bool passesSdkFilter(const JsonValue& item) {
  const uint32_t maxSdk = getJsonUint(item, "maxSdkVer", 0);
  const uint32_t minSdk = getJsonUint(item, "minSdkVer", 0);
  return (minSdk == 0 || minSdk <= kConfigurationSdkVersion) &&
         (maxSdk == 0 || maxSdk >= kConfigurationSdkVersion);
}

// Reads the same two keys as passesSdkFilter but measures them against the caller's
// resourceVersion. A resourceVersion of 0, the default in ApplicationParseOptions, skips the range
// test; the type test below still applies.
bool passesResourceFilter(const JsonValue& item, uint32_t resourceVersion) {
  const uint32_t minSdk = getJsonUint(item, "minSdkVer", 0);
  const uint32_t maxSdk = getJsonUint(item, "maxSdkVer", 0);
  if (resourceVersion != 0) {
    if (minSdk != 0 && resourceVersion < minSdk) return false;
    if (maxSdk != 0 && resourceVersion > maxSdk) return false;
  }
  static const char* const kTypes[] = {"Image", "Binary", "Text", "Audio", "VoiceGuideV2", "TTS"};
  const JsonValue* type = findJsonMember(item, "type");
  if (type == nullptr || !type->IsString()) return false;
  const std::string text(type->GetString(), type->GetStringLength());
  for (const char* t : kTypes) {
    if (text == t) return true;
  }
  return false;
}

// "<kind>_<second>_<identifier>_<version>.conf", made safe as one path component.
std::string localFileName(const char* kind, const std::string& second, const std::string& identifier,
                          const std::string& version) {
  std::string name = std::string(kind) + "_" + second + "_" + identifier + "_" + version + ".conf";
  // The cut comes before makeSafeFileName, so that call gets at most 519 bytes. A short name stays
  // whole: kind "layer", id 12, identifier "000000000" and version "3" give
  // "layer_12_000000000_3.conf".
  if (name.size() > kMaxFileNameLength) name.resize(kMaxFileNameLength);
  return ConfigurationUtil::makeSafeFileName(name);
}

enum class ItemKind { kLayer, kResource, kStyle, kSetting };

// Null means the element is skipped, not that the document is bad. Absent or wrongly typed members
// fall back to 0 or an empty string, so a record can have blank fields.
std::unique_ptr<ApplicationItemRecord> readItem(const JsonValue& element, ItemKind kind,
                                                const ApplicationParseOptions& options,
                                                const UriPlaceholderTable& table) {
  if (!element.IsObject()) return nullptr;
  if (kind == ItemKind::kResource) {
    if (!passesResourceFilter(element, options.resourceVersion)) return nullptr;
  } else if (!passesSdkFilter(element)) {
    return nullptr;
  }
  auto r = std::make_unique<ApplicationItemRecord>();
  switch (kind) {
    case ItemKind::kLayer:
      r->id = getJsonUint(element, "id", 0);
      r->name = getJsonString(element, "name", "");
      r->format = getJsonString(element, "format", "");
      break;
    case ItemKind::kResource:
      r->id = getJsonUint(element, "id", 0);
      r->name = getJsonString(element, "name", "");
      r->code = getJsonString(element, "code", "");
      break;
    case ItemKind::kStyle:
      // A style's "id" is a string and goes into the name slot, from which findStyleForLayer later
      // takes its styleId.
      r->name = getJsonString(element, "id", "");
      r->code = getJsonString(element, "code", "");
      break;
    case ItemKind::kSetting:
      r->name = getJsonString(element, "name", "");
      r->code = getJsonString(element, "code", "");
      break;
  }
  r->version = getJsonString(element, "version", "");
  r->uri = table.resolve(getJsonString(element, "uri", ""));
  switch (kind) {
    case ItemKind::kLayer:
      r->localFileName = localFileName("layer", std::to_string(r->id), options.identifier, r->version);
      break;
    case ItemKind::kResource:
      r->localFileName = localFileName("resource", std::to_string(r->id), options.identifier, r->version);
      break;
    case ItemKind::kStyle:
      r->localFileName = localFileName("style", r->name, options.identifier, r->version);
      break;
    case ItemKind::kSetting:
      r->localFileName = localFileName("setting", r->code, options.identifier, r->version);
      break;
  }
  if (kind == ItemKind::kStyle) {
    const JsonValue* types = findJsonMember(element, "types");
    if (types != nullptr && types->IsArray()) {
      for (const auto& t : types->GetArray()) {
        if (!t.IsString()) continue;
        std::string type(t.GetString(), t.GetStringLength());
        // The canonical name is built before type is moved from on the next line. Both lists grow
        // together, so their indexes match: code "a" with types ["x", "y"] gives "a:x" and "a:y".
        r->canonicalNames.push_back(r->code + ":" + type);
        r->types.push_back(std::move(type));
      }
    }
    const JsonValue* layers = findJsonMember(element, "layers");
    if (layers != nullptr && layers->IsArray()) {
      for (const auto& l : layers->GetArray()) {
        if (l.IsUint()) r->layerIds.push_back(l.GetUint());
      }
    }
  }
  return r;
}

// Appends accepted elements in document order, repeated ids included. An absent or non-array list
// leaves out untouched, and the caller decides whether an empty result is fatal.
template <typename Item>
void readItems(const JsonValue& root, const char* key, ItemKind kind, const ApplicationParseOptions& options,
               const UriPlaceholderTable& table, std::vector<std::shared_ptr<Item>>& out) {
  const JsonValue* list = findJsonMember(root, key);
  if (list == nullptr || !list->IsArray()) return;
  for (const auto& element : list->GetArray()) {
    if (auto record = readItem(element, kind, options, table)) {
      out.push_back(std::make_shared<Item>(std::move(record)));
    }
  }
}

}  // namespace

struct ApplicationConfiguration::Record {
  std::string id;
  std::string uri;
  std::string version;
  std::unordered_map<std::string, std::string> properties;
  std::vector<std::shared_ptr<ApplicationLayerItem>> layerItems;
  std::vector<std::shared_ptr<ApplicationStyleItem>> styleItems;
  std::vector<std::shared_ptr<ApplicationResourceItem>> resourceItems;
  std::vector<std::shared_ptr<ApplicationSettingItem>> settingItems;
  UriPlaceholderTable placeholders;
};

ApplicationConfiguration::ApplicationConfiguration() : d_(std::make_unique<Record>()) {
  d_->properties.max_load_factor(1.0f);
}
ApplicationConfiguration::~ApplicationConfiguration() = default;

const std::string& ApplicationConfiguration::getId() const { return d_->id; }
const std::string& ApplicationConfiguration::getUri() const { return d_->uri; }
const std::string& ApplicationConfiguration::getVersion() const { return d_->version; }
const std::unordered_map<std::string, std::string>& ApplicationConfiguration::getProperties() const {
  return d_->properties;
}
const std::vector<std::shared_ptr<ApplicationLayerItem>>& ApplicationConfiguration::getLayerItems() const {
  return d_->layerItems;
}
const std::vector<std::shared_ptr<ApplicationStyleItem>>& ApplicationConfiguration::getStyleItems() const {
  return d_->styleItems;
}
const std::vector<std::shared_ptr<ApplicationResourceItem>>& ApplicationConfiguration::getResourceItems()
    const {
  return d_->resourceItems;
}
const std::vector<std::shared_ptr<ApplicationSettingItem>>& ApplicationConfiguration::getSettingItems()
    const {
  return d_->settingItems;
}
const UriPlaceholderTable& ApplicationConfiguration::getUriPlaceholders() const { return d_->placeholders; }

// The flag tells a property stored with an empty value from one that is absent, since both give an
// empty string.
std::pair<bool, std::string> ApplicationConfiguration::getProperty(const std::string& key) const {
  auto it = d_->properties.find(key);
  if (it == d_->properties.end()) return {false, std::string()};
  return {true, it->second};
}

// Searches in document order, so an earlier style hides a later one with the same canonical name.
// For "a:x:y" the type is "x:y", because the split is at the first colon. With no match the item
// pointer stays null.
StyleLookupResult ApplicationConfiguration::findStyleForLayer(const std::string& canonicalName) const {
  StyleLookupResult result;
  for (const auto& item : d_->styleItems) {
    for (const auto& name : item->getLayers()) {
      if (name != canonicalName) continue;
      result.item = item;
      result.styleId = item->getName();
      const size_t colon = canonicalName.find(':');
      result.type = colon == std::string::npos ? canonicalName : canonicalName.substr(colon + 1);
      return result;
    }
  }
  return result;
}

namespace {

// Logs why the document is refused, and hands the reason to a caller that asks.
std::unique_ptr<ApplicationConfiguration> refused(const char* why, std::string* reason) {
  logError(kTag, "%s", why);
  if (reason) *reason = why;
  return nullptr;
}

}  // namespace

// A root that is not an object ends in the "no layers" refusal, because findJsonMember gives null
// for it. On refusal the partly filled configuration is destroyed, so callers get a complete
// object or null.
std::unique_ptr<ApplicationConfiguration> buildApplicationConfiguration(const rapidjson::Value& root,
                                                                        const ApplicationParseOptions& options,
                                                                        std::string* reason) {
  // Plain new is used because the constructor is private and friendship covers this function, not
  // std::make_unique.
  std::unique_ptr<ApplicationConfiguration> config(new ApplicationConfiguration());
  ApplicationConfiguration::Record& d = *config->d_;
  d.id = getJsonString(root, "id", "");
  d.uri = getJsonString(root, "uri", "");
  d.version = getJsonString(root, "version", "");
  if (const JsonValue* props = findJsonMember(root, "properties")) {
    d.properties = jsonToStringMap(*props);
  }
  if (options.useCdnPrefixes) {
    static const char* const kPairs[][2] = {{"configUrlPrefix", "cdnConfigUrlPrefix"},
                                            {"resourceUrlPrefix", "cdnResourceUrlPrefix"}};
    for (const auto& pair : kPairs) {
      auto from = d.properties.find(pair[0]);
      auto to = d.properties.find(pair[1]);
      // A pair is registered when both properties exist and are non-empty; a half-given pair is
      // ignored. Without useCdnPrefixes nothing is added to the table here.
      if (from != d.properties.end() && to != d.properties.end() && !from->second.empty() &&
          !to->second.empty()) {
        d.placeholders.add(from->second, to->second);
      }
    }
  }
  // The document's own URI was stored raw above and can be resolved only now that the pairs are in
  // the table.
  d.uri = d.placeholders.resolve(d.uri);

  readItems(root, "layers", ItemKind::kLayer, options, d.placeholders, d.layerItems);
  // Tested after filtering, so a document whose layers all fall outside the SDK range is refused
  // like one with no list. Resources and settings may be empty.
  if (d.layerItems.empty()) {
    return refused("no layers", reason);
  }
  readItems(root, "resourcePackages", ItemKind::kResource, options, d.placeholders, d.resourceItems);
  readItems(root, "styles", ItemKind::kStyle, options, d.placeholders, d.styleItems);
  if (d.styleItems.empty()) {
    return refused("no styles", reason);
  }
  readItems(root, "settings", ItemKind::kSetting, options, d.placeholders, d.settingItems);
  return config;
}

std::unique_ptr<ApplicationConfiguration> parseApplicationConfiguration(const char* bytes, size_t length,
                                                                        const ApplicationParseOptions& options,
                                                                        std::string* reason) {
  if (bytes == nullptr) length = 0;
  // RapidJSON's plain UTF-8 parse takes a byte-order mark as an invalid value, hence the skip.
  // Null bytes become an empty text, which fails the parse and is reported like other malformed
  // input.
  const size_t skip = bytes == nullptr ? 0 : skipByteOrderMark(bytes, length);
  JsonDocument doc;
  doc.Parse<kJsonParseFlags>(bytes == nullptr ? "" : bytes + skip, length - skip);
  if (doc.HasParseError()) {
    return refused("JSON parsing failed.", reason);
  }
  if (!doc.IsObject()) return refused("root MUST be an object", reason);
  return buildApplicationConfiguration(doc, options, reason);
}

}  // namespace qel
