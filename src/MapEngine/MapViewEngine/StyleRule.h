// One prioritised style rule: a condition and the style it selects.
#pragma once

#include <cstdint>
#include <memory>

#include "MapEngine/MapViewEngine/STYLE_INFO.h"
#include "MapEngine/MapViewEngine/StyleCondition.h"

namespace qel {

// Owns its condition and style and has no setters, so a rule stays fixed once built. The getters
// lend plain pointers that are valid only while the rule lives.
class StyleRule {
 public:
  StyleRule(uint16_t priority, std::unique_ptr<StyleCondition> condition, std::unique_ptr<STYLE_INFO> style)
      : priority_(priority), condition_(std::move(condition)), style_(std::move(style)) {}

  uint16_t getPriority() const { return priority_; }
  const StyleCondition* getCondition() const { return condition_.get(); }
  const STYLE_INFO* getStyle() const { return style_.get(); }

 private:
  uint16_t priority_;
  std::unique_ptr<StyleCondition> condition_;
  std::unique_ptr<STYLE_INFO> style_;
};

// Condition and style are taken by value so that the parser can move them in without copying.
std::unique_ptr<StyleRule> createStyleRule(uint32_t priority, StyleCondition condition, STYLE_INFO style);

}  // namespace qel
