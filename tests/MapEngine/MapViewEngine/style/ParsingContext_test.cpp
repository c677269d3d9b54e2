/*
 * Compiles JSON-array expressions into command trees and checks the ids, error codes, arguments
 * and literal values that come out. Broken JSON text yields a null pointer, while valid JSON that
 * is a bad expression yields a command with a nonzero error code. The tests enter through a
 * parsing context or straight from text, then read the tree through its arguments or a post-order
 * visit. Nesting is tested on a small stack, so that recursion following the input's depth would
 * overflow it.
 */
#include "MapEngine/MapViewEngine/ParsingContext.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "support/LogCapture.h"
#include "support/SmallStack.h"

namespace {

struct Case {
  const char* json;
  int32_t id;
  int32_t error;
  size_t args;
};

// Arguments compiled before a failure can remain: "==" with 1 and 3000000000 keeps its first
// operand and reports error 5, since the second exceeds the int32 maximum of 2147483647. An
// unknown operator is not an error; it gets id 2 and its operands are dropped.
TEST(StyleExpression, CompileCases) {
  const Case cases[] = {
      {"[]", 0, 3, 0},
      {"{}", 0, 3, 0},
      {"\"==\"", 0, 3, 0},
      {"[5, 1]", 0, 1, 0},
      {"[\"nosuch\", 1, 2, 3]", 2, 0, 0},
      {"[\"undefined\", 1, 2, 3]", 2, 0, 0},
      {"[\"value\"]", 1, 0, 0},
      {"[\"value\", 1]", 1, 2, 0},
      {"[\"\"]", 0, 0, 0},
      {"[\"if\", 1, 2]", 15, 2, 0},
      {"[\"if\", 1, 2, 3]", 15, 0, 3},
      {"[\"if\", 1, 2, 3, 4]", 15, 2, 0},
      {"[\"if\", 1, 2, 3, 4, 5]", 15, 0, 5},
      {"[\"case\", 1, 2, 3, 4, 5]", 16, 2, 0},
      {"[\"case\", 1, 2, 3, 4]", 16, 0, 4},
      {"[\"case\", 1, 2, 3, 4, 5, 6]", 16, 0, 6},
      {"[\"&&\", true, false, true, false]", 10, 0, 4},
      {"[\"||\", true]", 11, 2, 0},
      {"[\"isVer\", 1, 2]", 18, 0, 2},
      {"[\"isVer\", 1]", 18, 2, 0},
      {"[\"isVer\", 1, 2, 3]", 18, 2, 0},
      {"[\"==\", 1, {}]", 3, 2, 1},
      {"[\"==\", [\"$\"], 1]", 3, 3, 0},
      {"[\"==\", [\"$\", \"kind\"], 3]", 3, 0, 2},
      {"[\"==\", 1, 3000000000]", 3, 5, 1},
      {"[\"==\", 1, 12345678901234]", 3, 5, 1},
  };
  auto ctx = qel::createParsingContext();
  // One context compiles the whole table, so a failed expression must leave nothing behind that
  // changes the next result.
  for (const Case& c : cases) {
    rapidjson::Document d;
    d.Parse(c.json);
    ASSERT_FALSE(d.HasParseError()) << c.json;
    auto cmd = ctx->compileExpression(d);
    ASSERT_TRUE(cmd) << c.json;
    EXPECT_EQ(cmd->getId(), c.id) << c.json;
    EXPECT_EQ(cmd->getError(), c.error) << c.json;
    EXPECT_EQ(cmd->getArguments().size(), c.args) << c.json;
  }
}

TEST(StyleExpression, LiteralValues) {
  auto cmd = qel::compileExpressionText("[\"==\", 0.1, null]");
  ASSERT_TRUE(cmd);
  ASSERT_EQ(cmd->getError(), 0);
  ASSERT_EQ(cmd->getArguments().size(), 2u);
  const auto& first = cmd->getArguments()[0]->getValue();
  ASSERT_TRUE(first.has_value());
  // 0.1 comes back with float precision, about 0.1000000015, while 1e300 below lies outside the
  // float range and keeps its double value.
  EXPECT_EQ(std::get<double>(*first), static_cast<double>(0.1f));
  EXPECT_FALSE(cmd->getArguments()[1]->getValue().has_value());

  auto big = qel::compileExpressionText("[\"==\", 1e300, \"a\\u0000b\"]");
  ASSERT_TRUE(big);
  EXPECT_EQ(std::get<double>(*big->getArguments()[0]->getValue()), 1e300);
  // The explicit length of 3 keeps the embedded NUL in the expected string; without it the
  // comparison value would end after "a".
  EXPECT_EQ(std::get<std::string>(*big->getArguments()[1]->getValue()), std::string("a\0b", 3));

  auto i = qel::compileExpressionText("[\"!\", -7]");
  EXPECT_EQ(std::get<int32_t>(*i->getArguments()[0]->getValue()), -7);

  EXPECT_EQ(qel::compileExpressionText("[\"==\", 1,"), nullptr);
}

std::string nestedNot(int depth) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += "[\"!\", ";
  text += "true";
  for (int i = 0; i < depth; ++i) text += "]";
  return text;
}

// Calls nest up to the stated depth; deeper ones fail with a logged line, and
// nothing in compiling, visiting or freeing depends on the input's depth.
TEST(StyleExpression, NestingDepthIsBounded) {
  ASSERT_TRUE(qel::test::runOnSmallStack([] {
    auto limit = qel::compileExpressionText(nestedNot(qel::kMaxExpressionDepth));
    ASSERT_TRUE(limit);
    EXPECT_EQ(limit->getError(), 0);
    int nodes = 0;
    limit->visitPostOrder([&](qel::Command&) { ++nodes; });
    // The deepest accepted text has one node per call plus the literal at the centre.
    EXPECT_EQ(nodes, qel::kMaxExpressionDepth + 1);

    for (int depth : {qel::kMaxExpressionDepth + 1, 100000}) {
      qel::test::LogCapture cap(true);
      auto deep = qel::compileExpressionText(nestedNot(depth));
      ASSERT_TRUE(deep) << depth;
      EXPECT_EQ(deep->getError(), 3) << depth;
      EXPECT_TRUE(cap.containsTag("ParsingContext", "expression nested deeper than")) << depth;
    }
    // Unclosed nesting is a JSON error.
    EXPECT_EQ(qel::compileExpressionText(std::string(100000, '[')), nullptr);
  }));
}

TEST(StyleExpression, PostOrderAndRegistry) {
  auto cmd = qel::compileExpressionText("[\"&&\", [\"!\", true], [\"?\", false]]");
  ASSERT_TRUE(cmd);
  std::vector<int32_t> order;
  cmd->visitPostOrder([&](qel::Command& c) { order.push_back(c.getId()); });
  // Operands come before their operator: true, "!", false, "?", and the enclosing "&&" last.
  EXPECT_EQ(order, (std::vector<int32_t>{1, 13, 1, 14, 10}));

  auto ctx = qel::createParsingContext();
  EXPECT_THROW(ctx->registerCommand("==", {99, nullptr}), std::logic_error);
  EXPECT_THROW(qel::getCommandSpec(22), std::out_of_range);
  EXPECT_STREQ(qel::getCommandSpec(11).name, "||");
}

}  // namespace
