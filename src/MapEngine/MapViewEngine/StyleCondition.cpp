/*
 * Turns the text of a style condition into an expression tree and evaluates it against a feature's
 * properties. Parsing descends from parseExpression through parseTerm to parsePropertyTest, all
 * moving the one cursor in StyleConditionParser and collecting the property names they meet. A
 * null result at any step fails the whole condition, which then never holds. convertValueText
 * gives each value its type, and PropertyMatch::test later compares by that type.
 */
#include "MapEngine/MapViewEngine/StyleCondition.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "base/Log.h"
#include "base/TimeUtil.h"

namespace qel {
namespace {

enum class TokenKind { Word = 0, Punctuation = 1, Connective = 2, End = 3 };

struct ConditionToken {
  std::string text;
  TokenKind kind;
};

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool isOperatorChar(char c) { return c == '=' || c == '<' || c == '>' || c == '!'; }

void skipSpace(StyleConditionParser& p) {
  while (p.cursor < p.end && isSpace(*p.cursor)) ++p.cursor;
}

// A word ends at a blank, "$" or a parenthesis, so "and$b" still gives the connective "and"
// followed by "$". Connectives are matched in lower case only.
ConditionToken readToken(StyleConditionParser& p) {
  skipSpace(p);
  if (p.cursor >= p.end) return {"", TokenKind::End};
  char c = *p.cursor;
  if (c == '$' || c == '(' || c == ')') {
    ++p.cursor;
    return {std::string(1, c), TokenKind::Punctuation};
  }
  const char* start = p.cursor;
  while (p.cursor < p.end && !isSpace(*p.cursor) && *p.cursor != '$' && *p.cursor != '(' && *p.cursor != ')')
    ++p.cursor;
  std::string word(start, p.cursor);
  if (word == "and" || word == "or") return {word, TokenKind::Connective};
  return {word, TokenKind::Word};
}

// Takes ASCII letters, digits and underscores from the cursor on. Blanks are not skipped, so "$
// name" gives an empty name and fails.
bool readPropertyName(StyleConditionParser& p, std::string& name) {
  const char* start = p.cursor;
  while (p.cursor < p.end && (isAsciiLetter(*p.cursor) || isAsciiDigit(*p.cursor) || *p.cursor == '_')) ++p.cursor;
  name.assign(start, p.cursor);
  return !name.empty();
}

std::string trimSpace(const char* b, const char* e) {
  while (b < e && isSpace(*b)) ++b;
  while (e > b && isSpace(e[-1])) --e;
  return std::string(b, e);
}

PropertyTime nowAsPropertyTime() {
  return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
}

// Value after an operator. Leading blanks are skipped; an empty value fails.
bool readValue(StyleConditionParser& p, PropertyValue& out) {
  skipSpace(p);
  if (p.cursor >= p.end) return false;
  if (*p.cursor == '$') {
    if (p.cursor + 1 < p.end && p.cursor[1] == '$') {
      p.cursor += 2;
      const char* start = p.cursor;
      while (p.cursor < p.end && !isSpace(*p.cursor)) ++p.cursor;
      std::string word(start, p.cursor);
      if (word.empty()) return false;
      if (word == "date_time") {
        // The clock is read while parsing, so the condition keeps comparing with that moment
        // however late it is evaluated.
        out = nowAsPropertyTime();
      } else {
        // Any other word after "$$" stands for the boolean true.
        out = true;
      }
      return true;
    }
    ++p.cursor;  // only the "$"; the word after it ends the expression
    out = true;
    return true;
  }
  // The value runs to the next blank; parentheses and operator characters inside it belong to it.
  const char* start = p.cursor;
  while (p.cursor < p.end && !isSpace(*p.cursor)) ++p.cursor;
  out = convertValueText(std::string(start, p.cursor));
  if (p.cursor < p.end) ++p.cursor;  // the blank that ended the value
  return true;
}

// Reads what follows the "$" of a term: a name, then either a braced value or an operator with its
// value.
std::unique_ptr<StyleExpression> parsePropertyTest(StyleConditionParser& p) {
  if (p.cursor < p.end && *p.cursor == '$') return nullptr;
  std::string name;
  if (!readPropertyName(p, name)) return nullptr;
  // Recorded before the rest is checked, so the name is reported even when the test turns out
  // malformed.
  p.propertyNames.insert(name);

  if (p.cursor < p.end && *p.cursor == '{') {
    const char* open = p.cursor + 1;
    // The search stops at p.end; without a closing brace the rest of the text is used up and the
    // term fails.
    const char* close = static_cast<const char*>(std::memchr(open, '}', static_cast<size_t>(p.end - open)));
    if (!close) {
      p.cursor = p.end;
      return nullptr;
    }
    std::string content = trimSpace(open, close);
    p.cursor = close + 1;
    // The first character decides: "{*}" and "{*x}" both just ask whether the property is present.
    if (!content.empty() && content[0] == '*') return std::make_unique<PropertyStarMatch>(name);
    PropertyValue v = content.empty() ? PropertyValue(std::string()) : convertValueText(content);
    return std::make_unique<PropertyMatch>(name, std::move(v));
  }

  // The operator is the run of operator characters; the character after it
  // belongs to the value.
  skipSpace(p);
  const char* opStart = p.cursor;
  while (p.cursor < p.end && isOperatorChar(*p.cursor)) ++p.cursor;
  // The whole run must match an operator: "=>" is read as one and fails, rather than being taken
  // as "=" and ">".
  std::string op(opStart, p.cursor);
  PropertyValue value;
  if (op == "==" || op == ">" || op == ">=" || op == "<" || op == "<=") {
    if (!readValue(p, value)) return nullptr;
  } else {
    return nullptr;
  }
  if (op == "==") return std::make_unique<PropertyMatch>(name, std::move(value));
  if (op == ">") return std::make_unique<PropertyGreater>(name, std::move(value));
  if (op == ">=") return std::make_unique<PropertyGreaterAndEqual>(name, std::move(value));
  if (op == "<") return std::make_unique<PropertyLess>(name, std::move(value));
  return std::make_unique<PropertyLessAndEqual>(name, std::move(value));
}

std::unique_ptr<StyleExpression> parseTerm(StyleConditionParser& p) {
  ConditionToken t = readToken(p);
  if (t.kind != TokenKind::Punctuation || t.text != "$") return nullptr;
  return parsePropertyTest(p);
}

// "and" and "or" have equal rank, so "$a{1} or $b{2} and $c{3}" means (a or b) and c. With a equal
// to 1 and c missing, the result is false.
std::unique_ptr<StyleExpression> parseExpression(StyleConditionParser& p) {
  std::unique_ptr<StyleExpression> result = parseTerm(p);
  if (!result) return nullptr;
  for (;;) {
    const char* mark = p.cursor;
    ConditionToken t = readToken(p);
    if (t.kind != TokenKind::Connective) {
      // Text that does not continue the chain ends it without an error; the cursor goes back to
      // where that token began.
      p.cursor = mark;
      return result;
    }
    std::unique_ptr<StyleExpression> next = parseTerm(p);
    // A connective must be followed by a valid term, otherwise the part already parsed is dropped
    // too.
    if (!next) return nullptr;
    if (t.text == "or") {
      result = std::make_unique<OrOperator>(std::move(result), std::move(next));
    } else {
      result = std::make_unique<AndOperator>(std::move(result), std::move(next));
    }
  }
}

template <typename T>
bool applyOp(const T& f, const T& v, PropertyMatch::Op op) {
  switch (op) {
    case PropertyMatch::Op::Equal: return f == v;
    case PropertyMatch::Op::Greater: return f > v;
    case PropertyMatch::Op::GreaterEqual: return f >= v;
    case PropertyMatch::Op::Less: return f < v;
    case PropertyMatch::Op::LessEqual: return f <= v;
  }
  return false;
}

}  // namespace

PropertyValue convertValueText(const std::string& text) {
  if (!text.empty()) {
    const char* s = text.c_str();
    char* endp = nullptr;
    errno = 0;
    // A whole number keeps its low 32 bits, so "4294967295" becomes the int32 -1.
    long long iv = std::strtoll(s, &endp, 10);
    // The entire text must be a number: "12px" fails here and as a double. The blank check is
    // needed because strtoll skips leading blanks, which would let " 12" pass as a number.
    if (endp != s && *endp == '\0' && !std::isspace(static_cast<unsigned char>(s[0])))
      return static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned long long>(iv)));
    endp = nullptr;
    // Reached by texts such as "7.5", where strtoll stops at the point.
    double dv = std::strtod(s, &endp);
    if (endp != s && *endp == '\0' && !std::isspace(static_cast<unsigned char>(s[0]))) return dv;
    if (auto t = parseDateText(text)) return *t;
  }
  return text;
}

BinaryPredicate::~BinaryPredicate() {
  // Unlink the left spine one node at a time: each node goes with an empty
  // left operand, so no destructor recurses down the chain.
  std::unique_ptr<StyleExpression> next = std::move(left_);
  while (next) {
    BinaryPredicate* node = next->asBinary();
    // A term ends the spine and is freed when next goes out of scope. Right operands are destroyed
    // in the normal way, which stays shallow because the parser puts single terms there.
    if (!node) break;
    std::unique_ptr<StyleExpression> below = std::move(node->left_);
    // Frees the old node, whose left operand has just been taken out.
    next = std::move(below);
  }
}

bool BinaryPredicate::evaluate(const PropertyMap* p) const {
  // Find the innermost left operand that is a term, evaluate it, then apply
  // the connectives from there outwards. The walk back up needs the nodes in
  // order; chains of up to kInline terms keep them on the stack.
  constexpr size_t kInline = 32;
  const BinaryPredicate* inlineNodes[kInline];
  std::vector<const BinaryPredicate*> moreNodes;
  size_t count = 0;
  const StyleExpression* cursor = this;
  while (const BinaryPredicate* node = cursor->asBinary()) {
    if (count < kInline) {
      inlineNodes[count] = node;
    } else {
      // Runs once, at the 33rd node: the 32 stored so far are copied so that moreNodes holds the
      // complete chain.
      if (moreNodes.empty()) moreNodes.assign(inlineNodes, inlineNodes + kInline);
      moreNodes.push_back(node);
    }
    ++count;
    cursor = node->left_.get();
  }
  const BinaryPredicate* const* nodes = moreNodes.empty() ? inlineNodes : moreNodes.data();
  bool value = cursor->evaluate(p);
  // Nodes were stored from the outside in, so counting down applies the innermost first. For (a
  // and b) or c, nodes[0] is the "or" and nodes[1] the "and"; value starts as a, then takes in b,
  // then c.
  for (size_t i = count; i-- > 0;) value = nodes[i]->combine(value, p);
  return value;
}

// Compares the feature's property, on the left, with the stored value. A missing property, an
// unset value or types that do not fit give false for every operator, so "<" failing does not
// imply that ">=" holds.
bool PropertyMatch::test(const PropertyMap* props, Op op) const {
  if (!props) return false;
  auto it = props->find(name_);
  if (it == props->end()) return false;
  const PropertyValue& f = it->second;
  const PropertyValue& v = value_;
  if (!hasPropertyValue(f) || !hasPropertyValue(v)) return false;
  switch (f.index()) {
    case kPropertyInt32:
      if (v.index() == kPropertyInt32) return applyOp(std::get<int32_t>(f), std::get<int32_t>(v), op);
      // Signed and unsigned integers can be equal but are never ordered against each other. A
      // negative number is ruled out before the cast, so -1 does not equal 4294967295.
      if (v.index() == kPropertyUInt32)
        return op == Op::Equal && std::get<int32_t>(f) >= 0 &&
               static_cast<uint32_t>(std::get<int32_t>(f)) == std::get<uint32_t>(v);
      return false;
    case kPropertyUInt32:
      if (v.index() == kPropertyUInt32) return applyOp(std::get<uint32_t>(f), std::get<uint32_t>(v), op);
      if (v.index() == kPropertyInt32)
        return op == Op::Equal && std::get<int32_t>(v) >= 0 &&
               static_cast<uint32_t>(std::get<int32_t>(v)) == std::get<uint32_t>(f);
      return false;
    case kPropertyDouble:
      // No promotion from integers: the value text "5" becomes an int32 and does not match a
      // double property of 5.0.
      return v.index() == kPropertyDouble && applyOp(std::get<double>(f), std::get<double>(v), op);
    case kPropertyBool:
      return v.index() == kPropertyBool && applyOp(std::get<bool>(f), std::get<bool>(v), op);
    case kPropertyString:
      return v.index() == kPropertyString && applyOp(std::get<std::string>(f), std::get<std::string>(v), op);
    case kPropertyTime:
      return v.index() == kPropertyTime &&
             applyOp(std::get<PropertyTime>(f).time_since_epoch().count(),
                     std::get<PropertyTime>(v).time_since_epoch().count(), op);
    default:
      return false;
  }
}

// Blank text gives a condition that holds for any feature, while malformed text gives one that
// never holds. The parser's cursor and end point into text, so they must not be used after it is
// gone.
StyleCondition parseStyleCondition(const std::string& text, StyleConditionParser& parser) {
  parser.cursor = text.data();
  parser.end = text.data() + text.size();
  const char* c = parser.cursor;
  while (c < parser.end && isSpace(*c)) ++c;
  if (c == parser.end) return StyleCondition(std::make_unique<BooleanValue>(true));
  std::unique_ptr<StyleExpression> root = parseExpression(parser);
  if (!root) {
    logError("StyleCondition", "parsing error: %s", text.c_str());
    return StyleCondition();
  }
  return StyleCondition(std::move(root));
}

StyleCondition compileStyleCondition(const std::string& text, std::set<std::string>& propertyNames) {
  StyleConditionParser parser;
  StyleCondition c = parseStyleCondition(text, parser);
  // Adds to the caller's set without clearing it, so one set can gather the names of many
  // conditions.
  propertyNames.insert(parser.propertyNames.begin(), parser.propertyNames.end());
  return c;
}

}  // namespace qel
