/*
 * Pins the contents of global constant tables, so that an accidental edit or reordering shows up
 * as a failing test. Colours are recomputed from the C library generator, operators are checked by
 * index and by accepted operand count, and keys and texts are sampled at chosen positions.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/Globals.h"

namespace {

TEST(GlobalsTest, DebugColoursFollowTheSeededGenerator) {
  // The expectation comes from the same C library generator.
  std::srand(1111);
  float values[192];
  // Multiplying by 1/2^31 brings the generator's values into the range from 0 to about 1. The 192
  // values serve 64 entries of three channels, so entry 63 uses values 189 to 191; alpha is
  // constant and takes none.
  for (float& v : values) v = static_cast<float>(std::rand()) * (1.0f / 2147483648.0f);
  for (int entry : {0, 1, 63}) {
    const qel::DebugColor& c = qel::debugColorTable[entry];
    EXPECT_FLOAT_EQ(c.r, values[entry * 3]) << entry;
    EXPECT_FLOAT_EQ(c.g, values[entry * 3 + 1]) << entry;
    EXPECT_FLOAT_EQ(c.b, values[entry * 3 + 2]) << entry;
    EXPECT_FLOAT_EQ(c.a, 1.0f) << entry;
    EXPECT_LT(c.r, 1.0f);
  }
}

TEST(GlobalsTest, OperatorTableAndItsOperandRule) {
  ASSERT_EQ(qel::operatorSpecs.size(), 22u);
  // The opcode doubles as the index, so inserting an entry in the middle breaks lookups by opcode.
  for (size_t i = 0; i < qel::operatorSpecs.size(); ++i) EXPECT_EQ(qel::operatorSpecs[i].opcode, static_cast<int>(i));

  auto find = [](const char* text) -> const qel::OperatorSpec& {
    for (const auto& desc : qel::operatorSpecs) {
      if (std::strcmp(desc.text, text) == 0) return desc;
    }
    // ADD_FAILURE records the error without returning, which lets the lambda still hand back a
    // valid reference.
    ADD_FAILURE() << "no operator " << text;
    return qel::operatorSpecs[0];
  };
  struct Case {
    const char* op;
    int count;
    bool accepted;
  };
  // Besides a minimum, some operators need a parity: "if" takes 3 or 5 but not 4, "case" takes 4
  // or 6 but not 5. "&&" accepts any tested count from 2 to 9999 and rejects 10000.
  const Case cases[] = {
      {"if", 2, false},    {"if", 3, true},     {"if", 4, false},    {"if", 5, true},
      {"case", 4, true},   {"case", 5, false},  {"case", 6, true},   {"&&", 1, false},
      {"&&", 2, true},     {"&&", 3, true},     {"&&", 9999, true},  {"&&", 10000, false},
      {"==", 3, false},    {"!", 1, true},      {"value", 0, true},  {"value", 1, false},
      {"isVer", 2, true},  {"caseVer", 5, false}, {"caseVer", 6, true}, {"$$", 1, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qel::operatorAcceptsOperandCount(find(c.op), c.count), c.accepted) << c.op << " " << c.count;
  }
  EXPECT_STREQ(qel::operatorSpecs[0].text, "");
  EXPECT_STREQ(qel::operatorSpecs[17].text, "?:");
}

TEST(GlobalsTest, KeysAndConstantTexts) {
  ASSERT_EQ(qel::featurePropertyKeys.size(), 46u);
  // Samples both ends and the inside, as an added key paired with a removed one would keep the
  // size but shift entries between them.
  EXPECT_EQ(qel::featurePropertyKeys[0], "id");
  EXPECT_EQ(qel::featurePropertyKeys[18], "krvlink");
  EXPECT_EQ(qel::featurePropertyKeys[34], "999");
  EXPECT_EQ(qel::featurePropertyKeys[45], "pkey");
  EXPECT_EQ(qel::dashPatternKeyPrefix + std::to_string(7), "__qel__pattern7");
  EXPECT_STREQ(qel::defaultUserAgent, "VODe2/1.6.61");
  EXPECT_EQ(qel::atlasPageSizes[0].width, 512.0f);
  EXPECT_EQ(qel::atlasPageSizes[6].height, 4096.0f);
  EXPECT_EQ(qel::kViewPropertyRenderData, "profile.renderData");
}

}  // namespace
