/*
 * Turns two settings into maps of named groups, then answers which stack codes are shown and which
 * POI categories are hidden. Switching a stack group writes its flag through to a per-code map
 * that isStackVisible reads, while switching a category group only marks a derived list stale,
 * which getHiddenCategories rebuilds on its next call. That list points into the category groups,
 * so a load empties it before it replaces them. No lock is taken here, so callers must keep calls
 * from overlapping.
 */
#include "MapEngine/MapViewEngine/VisibleGroupManager.h"

#include <algorithm>

#include "MCL/parser/ConfigurationData.h"
#include "MCL/parser/JsonReader.h"
#include "MCL/parser/SettingConfiguration.h"
#include "MapEngine/MapViewEngine/MapEngineContext.h"

namespace qel {
namespace {

std::string groupName(const rapidjson::Value& obj) {
  const rapidjson::Value* v = findJsonMember(obj, "name");
  return v && v->IsString() ? std::string(v->GetString(), v->GetStringLength()) : std::string();
}

void readVisibility(const rapidjson::Value& obj, bool& visibility) {
  const rapidjson::Value* v = findJsonMember(obj, "visibility");
  if (v && v->IsBool()) visibility = v->GetBool();
}

// A missing or non-integer id counts as 0. Numbers from 2147483648 to 4294967295 fail IsInt and
// need the unsigned getter; larger ones fail both tests and also give 0.
int16_t readId(const rapidjson::Value& obj, const char* name) {
  const rapidjson::Value* v = findJsonMember(obj, name);
  if (!v) return 0;
  if (v->IsInt()) return static_cast<int16_t>(v->GetInt());
  if (v->IsUint()) return static_cast<int16_t>(v->GetUint());
  return 0;
}

// Groups in document order; empty names are skipped and the first of a name stays.
template <typename Group, typename Parse>
std::unordered_map<std::string, Group> parseGroups(const rapidjson::Value* setting, Parse&& parse) {
  std::unordered_map<std::string, Group> groups;
  groups.max_load_factor(1.0f);
  if (!setting || !setting->IsObject()) return groups;
  for (const auto& m : setting->GetObject()) {
    // The member name is the map key; the group's own "name" value is read separately and may
    // differ.
    std::string key(m.name.GetString(), m.name.GetStringLength());
    if (key.empty() || groups.count(key) || !m.value.IsObject()) continue;
    groups.emplace(std::move(key), parse(m.value));
  }
  return groups;
}

const rapidjson::Value* findSettingOf(const std::shared_ptr<ConfigurationData>& configuration, const char* code) {
  if (!configuration) return nullptr;
  std::shared_ptr<SettingConfiguration> settings = configuration->getSettingConfiguration();
  return settings ? settings->findSetting(code) : nullptr;
}

}  // namespace

VisibleGroupManager::VisibleGroupManager(MapEngineContext* context) : context_(context) {
  stackGroups_.max_load_factor(1.0f);
  categoryGroups_.max_load_factor(1.0f);
  stackCodeVisibility_.max_load_factor(1.0f);
}

VisibleGroupManager::~VisibleGroupManager() = default;

std::unordered_map<std::string, StackGroup> VisibleGroupManager::parseStackGroups(const rapidjson::Value* setting) {
  return parseGroups<StackGroup>(setting, [](const rapidjson::Value& obj) {
    StackGroup g;
    g.name = groupName(obj);
    const rapidjson::Value* codes = findJsonMember(obj, "stackCodes");
    if (codes && codes->IsArray()) {
      for (const auto& c : codes->GetArray()) {
        if (!c.IsString()) continue;
        std::string code(c.GetString());  // up to the first zero byte
        if (!code.empty()) g.stackCodes.push_back(std::move(code));
      }
      // An empty or absent code list leaves the group visible, whatever its "visibility" says.
      if (!codes->Empty()) readVisibility(obj, g.visibility);
    }
    return g;
  });
}

std::unordered_map<std::string, CategoryGroup> VisibleGroupManager::parseCategoryGroups(
    const rapidjson::Value* setting) {
  return parseGroups<CategoryGroup>(setting, [](const rapidjson::Value& obj) {
    CategoryGroup g;
    g.name = groupName(obj);
    const rapidjson::Value* list = findJsonMember(obj, "categories");
    if (list && list->IsArray()) {
      for (const auto& c : list->GetArray()) {
        if (!c.IsObject()) continue;
        g.categories.push_back({readId(c, "large_id"), readId(c, "medium_id"), readId(c, "small_id"),
                                readId(c, "detail_id")});
      }
      // Emptiness is tested on the JSON array, not on the parsed result: [5] yields no categories,
      // yet the flag is still read.
      if (!list->Empty()) readVisibility(obj, g.visibility);
    }
    return g;
  });
}

void VisibleGroupManager::load() { loadFrom(context_ ? context_->getConfiguration() : nullptr); }

void VisibleGroupManager::loadFrom(const std::shared_ptr<ConfigurationData>& configuration) {
  hiddenCategories_.clear();
  stackGroups_ = parseStackGroups(findSettingOf(configuration, "STACK_GROUP"));
  for (auto& entry : stackGroups_) {
    // The group found by the "name" value is the one whose flag and codes are set. An entry with
    // key "a" and name "b" passes its flag to group "b" and the codes of "b"; if there is no group
    // "b", the entry writes nothing.
    auto named = stackGroups_.find(entry.second.name);
    if (named == stackGroups_.end()) continue;
    named->second.visibility = entry.second.visibility;
    for (const std::string& code : named->second.stackCodes) setStackCodeVisibility(code, entry.second.visibility);
  }
  categoryGroups_ = parseCategoryGroups(findSettingOf(configuration, "CATEGORY_GROUP"));
  for (auto& entry : categoryGroups_) {
    auto named = categoryGroups_.find(entry.second.name);
    if (named == categoryGroups_.end()) continue;
    named->second.visibility = entry.second.visibility;
  }
  hiddenCategoriesDirty_ = true;
}

// There is one flag per code, so the last writer wins: if groups A and B share a code, hiding A
// and then showing B leaves it visible.
void VisibleGroupManager::setStackCodeVisibility(const std::string& code, bool visible) {
  stackCodeVisibility_[code] = visible;
}

void VisibleGroupManager::setStackGroupVisibility(const std::string& key, bool visible) {
  auto it = stackGroups_.find(key);
  if (it == stackGroups_.end()) return;
  it->second.visibility = visible;
  for (const std::string& code : it->second.stackCodes) setStackCodeVisibility(code, visible);
}

void VisibleGroupManager::setCategoryGroupVisibility(const std::string& key, bool visible) {
  auto it = categoryGroups_.find(key);
  if (it == categoryGroups_.end()) return;
  it->second.visibility = visible;
  hiddenCategoriesDirty_ = true;
}

void VisibleGroupManager::isStackVisible(const std::string& stackCode, bool& visible) const {
  auto it = stackCodeVisibility_.find(stackCode);
  if (it != stackCodeVisibility_.end()) visible = it->second;
}

// Scans the codes of every group, whatever its visibility; the keys come back in the map's
// unspecified order.
std::vector<std::string> VisibleGroupManager::getStackGroups(const std::string& stackCode) const {
  std::vector<std::string> keys;
  for (const auto& entry : stackGroups_) {
    const auto& codes = entry.second.stackCodes;
    if (std::find(codes.begin(), codes.end(), stackCode) != codes.end()) keys.push_back(entry.first);
  }
  return keys;
}

const std::vector<const CategoryId*>& VisibleGroupManager::getHiddenCategories() {
  if (hiddenCategoriesDirty_) {
    hiddenCategories_.clear();
    for (const auto& entry : categoryGroups_) {
      if (entry.second.visibility) continue;
      // Stores addresses, not copies. They hold because switching changes only flags and the
      // vectors stay put until a load. A category in one hidden and one visible group is still
      // listed, and one in two hidden groups appears twice.
      for (const CategoryId& id : entry.second.categories) hiddenCategories_.push_back(&id);
    }
    hiddenCategoriesDirty_ = false;
  }
  return hiddenCategories_;
}

}  // namespace qel
