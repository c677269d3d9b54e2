// Named groups of stacks and of POI categories that the host switches on and
// off, read from the settings "STACK_GROUP" and "CATEGORY_GROUP".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <rapidjson/document.h>

namespace qel {

class MapEngineContext;
class ConfigurationData;

struct StackGroup {
  std::string name;
  std::vector<std::string> stackCodes;
  bool visibility = true;
};

struct CategoryId {
  int16_t large = 0;
  int16_t medium = 0;
  int16_t small = 0;
  int16_t detail = 0;
};

struct CategoryGroup {
  std::string name;
  std::vector<CategoryId> categories;
  bool visibility = true;
};

class VisibleGroupManager {
 public:
  explicit VisibleGroupManager(MapEngineContext* context);
  virtual ~VisibleGroupManager();

  // Replaces both group maps from the engine context's configuration.
  void load();
  // The same from a given configuration (the context's, or one a test makes).
  void loadFrom(const std::shared_ptr<ConfigurationData>& configuration);

  void setStackGroupVisibility(const std::string& key, bool visible);
  void setCategoryGroupVisibility(const std::string& key, bool visible);
  // Sets `visible` when a group decides the code; leaves it alone otherwise.
  void isStackVisible(const std::string& stackCode, bool& visible) const;
  std::vector<std::string> getStackGroups(const std::string& stackCode) const;
  // Valid until the next switch or load.
  const std::vector<const CategoryId*>& getHiddenCategories();

  static std::unordered_map<std::string, StackGroup> parseStackGroups(const rapidjson::Value* setting);
  static std::unordered_map<std::string, CategoryGroup> parseCategoryGroups(const rapidjson::Value* setting);

 private:
  void setStackCodeVisibility(const std::string& code, bool visible);

  std::unordered_map<std::string, StackGroup> stackGroups_;
  std::unordered_map<std::string, CategoryGroup> categoryGroups_;
  std::unordered_map<std::string, bool> stackCodeVisibility_;
  std::vector<const CategoryId*> hiddenCategories_;
  bool hiddenCategoriesDirty_ = true;
  MapEngineContext* context_;
};

}  // namespace qel
