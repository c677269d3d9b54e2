// The condition language of style rules: "$name == value", "$name{value}",
// "$name{*}", joined by "and" / "or" from left to right.
#pragma once

#include <memory>
#include <set>
#include <string>

#include "MapEngine/Tile/PropertyValue.h"

namespace qel {

class BinaryPredicate;

class StyleExpression {
 public:
  virtual ~StyleExpression() = default;
  virtual bool evaluate(const PropertyMap* properties) const = 0;
  // Non-null for "and" / "or" nodes, so that long chains are walked in a loop.
  virtual BinaryPredicate* asBinary() { return nullptr; }
  const BinaryPredicate* asBinary() const { return const_cast<StyleExpression*>(this)->asBinary(); }
};

class BooleanValue : public StyleExpression {
 public:
  explicit BooleanValue(bool v) : value_(v) {}
  bool evaluate(const PropertyMap*) const override { return value_; }

 private:
  bool value_;
};

// Connectives bind left to right, so the parser builds chains that grow on
// the left: ((a and b) or c) and d. Evaluation and destruction walk that left
// spine in a loop; a condition of any length needs no more stack than one term.
class BinaryPredicate : public StyleExpression {
 public:
  BinaryPredicate(std::unique_ptr<StyleExpression> left, std::unique_ptr<StyleExpression> right)
      : left_(std::move(left)), right_(std::move(right)) {}
  ~BinaryPredicate() override;

  bool evaluate(const PropertyMap* p) const final;
  BinaryPredicate* asBinary() final { return this; }

 protected:
  // The node's value once its left operand gave `left`: And and Or stop early.
  virtual bool combine(bool left, const PropertyMap* p) const = 0;

  std::unique_ptr<StyleExpression> left_;
  std::unique_ptr<StyleExpression> right_;
};

class AndOperator : public BinaryPredicate {
 public:
  using BinaryPredicate::BinaryPredicate;

 protected:
  bool combine(bool left, const PropertyMap* p) const override { return left && right_->evaluate(p); }
};

class OrOperator : public BinaryPredicate {
 public:
  using BinaryPredicate::BinaryPredicate;

 protected:
  bool combine(bool left, const PropertyMap* p) const override { return left || right_->evaluate(p); }
};

// Equality test; the ordered subclasses reuse its data.
class PropertyMatch : public StyleExpression {
 public:
  enum class Op { Equal, Greater, GreaterEqual, Less, LessEqual };
  PropertyMatch(std::string name, PropertyValue value) : name_(std::move(name)), value_(std::move(value)) {}
  bool evaluate(const PropertyMap* p) const override { return test(p, Op::Equal); }

  const std::string& name() const { return name_; }
  const PropertyValue& value() const { return value_; }

 protected:
  bool test(const PropertyMap* p, Op op) const;

 private:
  std::string name_;
  PropertyValue value_;
};

class PropertyGreater : public PropertyMatch {
 public:
  using PropertyMatch::PropertyMatch;
  bool evaluate(const PropertyMap* p) const override { return test(p, Op::Greater); }
};

class PropertyGreaterAndEqual : public PropertyMatch {
 public:
  using PropertyMatch::PropertyMatch;
  bool evaluate(const PropertyMap* p) const override { return test(p, Op::GreaterEqual); }
};

class PropertyLess : public PropertyMatch {
 public:
  using PropertyMatch::PropertyMatch;
  bool evaluate(const PropertyMap* p) const override { return test(p, Op::Less); }
};

class PropertyLessAndEqual : public PropertyMatch {
 public:
  using PropertyMatch::PropertyMatch;
  bool evaluate(const PropertyMap* p) const override { return test(p, Op::LessEqual); }
};

class PropertyStarMatch : public StyleExpression {
 public:
  explicit PropertyStarMatch(std::string name) : name_(std::move(name)) {}
  bool evaluate(const PropertyMap* p) const override { return p && p->find(name_) != p->end(); }

 private:
  std::string name_;
};

// A parsed condition; without an expression (a text that failed to parse) it
// never holds.
class StyleCondition {
 public:
  StyleCondition() = default;
  explicit StyleCondition(std::unique_ptr<StyleExpression> root) : root_(std::move(root)) {}
  StyleCondition(StyleCondition&&) = default;
  StyleCondition& operator=(StyleCondition&&) = default;
  StyleCondition(const StyleCondition&) = delete;
  StyleCondition& operator=(const StyleCondition&) = delete;

  bool evaluate(const PropertyMap* properties) const { return root_ && root_->evaluate(properties); }
  bool hasExpression() const { return root_ != nullptr; }

 private:
  std::unique_ptr<StyleExpression> root_;
};

struct StyleConditionParser {
  const char* cursor = nullptr;
  const char* end = nullptr;
  std::set<std::string> propertyNames;
};

StyleCondition parseStyleCondition(const std::string& text, StyleConditionParser& parser);
StyleCondition compileStyleCondition(const std::string& text, std::set<std::string>& propertyNames);

// Converts a value text: int32, then double, then a date (read as the tiles
// read their dates), else the string itself.
PropertyValue convertValueText(const std::string& text);

}  // namespace qel
