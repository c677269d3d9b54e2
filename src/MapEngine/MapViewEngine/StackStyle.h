// The rules of one (layer id, stack code) pair of a map style.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "MapEngine/MapViewEngine/StyleRule.h"

namespace qel {

class StackStyle {
 public:
  StackStyle(uint32_t layerId, uint32_t stackCode, std::vector<std::unique_ptr<StyleRule>> rules,
             std::vector<std::string> propertyKeys, const StyleRule* defaultRule, bool translucent);

  uint32_t getLayerId() const { return layerId_; }
  uint32_t getStackCode() const { return stackCode_; }
  bool isTranslucent() const { return translucent_; }
  bool isDashed() const { return dashed_; }
  const std::vector<std::unique_ptr<StyleRule>>& getRules() const { return rules_; }
  const std::vector<std::string>& getPropertyKeys() const { return propertyKeys_; }

  // The style of the default rule (the last after sorting); null, logged, when there is none.
  const STYLE_INFO* getDefaultStyle() const;
  // The first rule whose condition holds, or null.
  const StyleRule* findRule(const PropertyMap* properties) const;

 private:
  uint32_t layerId_;
  uint32_t stackCode_;
  std::vector<std::unique_ptr<StyleRule>> rules_;
  const StyleRule* defaultRule_;
  bool translucent_;
  bool dashed_ = false;
  std::vector<std::string> propertyKeys_;
};

std::unique_ptr<StackStyle> createStackStyle(uint32_t layerId, uint32_t stackCode,
                                             std::vector<std::unique_ptr<StyleRule>> rules,
                                             std::vector<std::string> propertyKeys, const StyleRule* defaultRule,
                                             bool translucent);

}  // namespace qel
