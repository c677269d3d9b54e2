/*
 * Holds the style rules of one layer and stack code and picks the one that fits a feature's
 * properties. The constructor takes over the rules and works out once whether the stack counts as
 * dashed. findRule walks the rules in their given order, and getDefaultStyle serves as a separate
 * path that looks at no condition.
 */
#include "MapEngine/MapViewEngine/StackStyle.h"

#include "base/Log.h"

namespace qel {

std::unique_ptr<StyleRule> createStyleRule(uint32_t priority, StyleCondition condition, STYLE_INFO style) {
  // Keeps the low 16 bits of the priority: 65537 becomes 1.
  return std::make_unique<StyleRule>(static_cast<uint16_t>(priority),
                                     std::make_unique<StyleCondition>(std::move(condition)),
                                     std::make_unique<STYLE_INFO>(std::move(style)));
}

// defaultRule is not owned. If it points into rules it stays valid, because moving the vector
// moves the pointers and not the rules.
StackStyle::StackStyle(uint32_t layerId, uint32_t stackCode, std::vector<std::unique_ptr<StyleRule>> rules,
                       std::vector<std::string> propertyKeys, const StyleRule* defaultRule, bool translucent)
    : layerId_(layerId),
      stackCode_(stackCode),
      rules_(std::move(rules)),
      defaultRule_(defaultRule),
      translucent_(translucent),
      propertyKeys_(std::move(propertyKeys)) {
  // One dashed rule marks the whole stack. A pattern counts when both package and icon are set,
  // and either kind needs a positive buffer.
  for (const auto& rule : rules_) {
    const STYLE_INFO* s = rule->getStyle();
    if (!s) continue;
    bool patterned = !s->strokePatternPackage.empty() && !s->strokePatternIcon.empty();
    if ((!s->strokeDashArray.empty() || patterned) && s->buffer > 0.0f) {
      dashed_ = true;
      break;
    }
  }
}

const STYLE_INFO* StackStyle::getDefaultStyle() const {
  if (!defaultRule_) {
    logError("StackStyle", "Stack ID %d have no Style", static_cast<int>(stackCode_));
    return nullptr;
  }
  return defaultRule_->getStyle();
}

const StyleRule* StackStyle::findRule(const PropertyMap* properties) const {
  for (const auto& rule : rules_) {
    const StyleCondition* c = rule->getCondition();
    // Order decides between several matches. A rule without a condition is passed over here.
    if (c && c->evaluate(properties)) return rule.get();
  }
  return nullptr;
}

std::unique_ptr<StackStyle> createStackStyle(uint32_t layerId, uint32_t stackCode,
                                             std::vector<std::unique_ptr<StyleRule>> rules,
                                             std::vector<std::string> propertyKeys, const StyleRule* defaultRule,
                                             bool translucent) {
  return std::make_unique<StackStyle>(layerId, stackCode, std::move(rules), std::move(propertyKeys), defaultRule,
                                      translucent);
}

}  // namespace qel
