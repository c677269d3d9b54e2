/*
 * Checks the text helpers for splitting, trimming, comparing, number formatting and hashing, and
 * the mapping from a thread priority class to a nice value.
 */
#include "base/StringUtil.h"

#include <gtest/gtest.h>

#include "base/ThreadUtil.h"

namespace {

TEST(StringUtil, SplitDropsEmptyTokens) {
  struct Case {
    const char* text;
    std::vector<std::string> tokens;
  } cases[] = {
      {"a,,b,", {"a", "b"}}, {",,,", {}}, {"abc", {"abc"}}, {"", {}}, {",x", {"x"}}};
  for (const auto& c : cases) {
    std::vector<std::string> out;
    qel::splitString(c.text, ",", out);
    EXPECT_EQ(out, c.tokens) << c.text;
  }
  std::vector<std::wstring> wout;
  qel::splitWString(L"a b", L" ", wout);
  EXPECT_EQ(wout, (std::vector<std::wstring>{L"a", L"b"}));
}

TEST(StringUtil, TrimPrefixAndCompare) {
  EXPECT_EQ(qel::trimString("  x y \t"), "x y");
  EXPECT_EQ(qel::trimString("   "), "");
  EXPECT_TRUE(qel::startsWith("abc", ""));
  EXPECT_TRUE(qel::startsWith("abc", "ab"));
  EXPECT_FALSE(qel::startsWith("ab", "abc"));
  EXPECT_EQ(qel::compareNoCase("abc", "ABC"), 0);
  EXPECT_LT(qel::compareNoCase("abc", "abd"), 0);
  EXPECT_GT(qel::compareNoCase("abc", "ab"), 0);
}

TEST(StringUtil, NumberText) {
  // Base 2 needs the most room: UINT64_MAX takes 64 digits and a terminator.
  char buf[80];
  EXPECT_STREQ(qel::integerToText(-255, buf, 16), "-FF");
  EXPECT_STREQ(qel::integerToText(0, buf, 7), "0");
  EXPECT_STREQ(qel::unsignedToText(35, buf, 36), "Z");
  // This value negates to 9223372036854775807, the largest int64_t.
  EXPECT_STREQ(qel::integerToText(INT64_MIN + 1, buf, 10), "-9223372036854775807");
  EXPECT_STREQ(qel::unsignedToText(UINT64_MAX, buf, 2), std::string(64, '1').c_str());
}

TEST(StringUtil, HashString) {
  EXPECT_EQ(hashString("abc", 3), 2083u);
  EXPECT_EQ(hashString("", 0), 0u);
}

TEST(ThreadUtil, PriorityClassTable) {
  // The position in the table is the class. A lower nice value means a larger share of the CPU, so
  // classes 0 and 1 yield the most and class 6 the least. Classes outside 0 to 6 get 0, the
  // neutral value.
  const int expected[] = {10, 10, 4, 0, -4, -4, -16};
  for (int c = 0; c < 7; ++c) EXPECT_EQ(qel::niceValueForPriorityClass(c), expected[c]);
  EXPECT_EQ(qel::niceValueForPriorityClass(7), 0);
  EXPECT_EQ(qel::niceValueForPriorityClass(-1), 0);
  EXPECT_STREQ(qel::setThreadName("x"), "x");
}

}  // namespace
