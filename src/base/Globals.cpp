/*
 * Defines the shared names, tables and defaults, plus the operand count check that works on one
 * operator row. Strings and property keys sit on the heap behind references, so no destructor runs
 * for them at exit. The atlas sizes and operator rows are constant data that need no start-up
 * code. The debug colours and the start time live in function statics, which namespace-scope
 * initialisers touch so that both are filled during loading.
 */
#include "base/Globals.h"

#include <cstdlib>

namespace qel {

// The initialisers below run in this order when the library loads; the debug
// colours reseed the C generator, so later rand() calls continue its sequence.
// The texts are never destroyed: workers may still read them while the exit
// handlers run.
const std::string& kViewPropertyShowTileGrid = *new std::string("debug.showTileGrid");
const std::string& kViewPropertyRenderTime = *new std::string("profile.renderTime");
const std::string& kViewPropertyRenderData = *new std::string("profile.renderData");
const std::string& kViewPropertyDebugPoi = *new std::string("debug.debugPoi");

namespace {
// The fixed seed gives the same colours on each run with the same C library. Scaling by 2^-31 maps
// rand() values up to 2^31 - 1 into 0 to 1; the largest round to exactly 1 as floats.
std::array<DebugColor, 64> buildDebugColors() {
  std::array<DebugColor, 64> t{};
  std::srand(1111);
  const float scale = 1.0f / 2147483648.0f;  // 2^-31
  for (auto& c : t) {
    c.r = static_cast<float>(std::rand()) * scale;
    c.g = static_cast<float>(std::rand()) * scale;
    c.b = static_cast<float>(std::rand()) * scale;
    c.a = 1.0f;
  }
  return t;
}
const std::array<DebugColor, 64>& debugColors() {
  static const std::array<DebugColor, 64> t = buildDebugColors();
  return t;
}
}  // namespace

const std::array<DebugColor, 64>& debugColorTable = debugColors();

// Ordered by area, each page twice the one before: 512x512, then 1024x512, up to 4096x4096.
const std::array<AtlasPageSize, 7> atlasPageSizes = {{
    {512, 512}, {1024, 512}, {1024, 1024}, {1024, 2048}, {2048, 2048}, {4096, 2048}, {4096, 4096}}};

// clang-format off
const std::array<std::string, kFeaturePropertyKeyCount>& featurePropertyKeys =
    *new std::array<std::string, kFeaturePropertyKeyCount>{
    "id", "name", "text", "context", "style", "poi", "3d", "resource", "touch", "poi_icon",
    "bd_floor", "start_date", "end_date", "code", "categoryLargeId", "categoryMediumId",
    "categorySmallId", "categoryDetailId", "krvlink", "dir", "type", "grade", "name1", "name2",
    "angle", "scaleX", "scaleY", "scaleZ", "model", "group", "p_code", "subCode", "do_name",
    "gu_name", "999", "pos_id", "ROAD_CATE", "LINK_FACIL", "LINK_CATE", "landmark_icon", "pid",
    "ol_type", "style_code", "minLevel", "maxLevel", "pkey"};
// clang-format on

const std::string& dashPatternKeyPrefix = *new std::string("__qel__pattern");

// Row i holds opcode i, so keep the rows in opcode order when adding one, and raise
// kOperatorSpecCount with it.
const std::array<OperatorSpec, kOperatorSpecCount> operatorSpecs = {{
    {"", 0, 0, 0, 1, 1, -1},
    {"value", 1, 0, 0, 1, 14, 14},
    {"undefined", 2, 0, 0, 1, 1, -1},
    {"==", 3, 2, 2, 1, 2, 30},
    {"!=", 4, 2, 2, 1, 2, 30},
    {"<", 5, 2, 2, 1, 2, 20},
    {"<=", 6, 2, 2, 1, 2, 20},
    {">", 7, 2, 2, 1, 2, 20},
    {">=", 8, 2, 2, 1, 2, 20},
    {"<=>", 9, 2, 2, 1, 4, 24},
    {"&&", 10, 2, 9999, 1, 2, 18},
    {"||", 11, 2, 9999, 1, 2, 18},
    {"^", 12, 2, 2, 1, 4, 18},
    {"!", 13, 1, 1, 1, 4, 18},
    {"?", 14, 1, 1, 1, 2, 18},
    {"if", 15, 3, 9999, 2, 1, -1},
    {"case", 16, 4, 9999, 2, 1, -1},
    {"?:", 17, 2, 9999, 1, 14, 30},
    {"isVer", 18, 2, 2, 2, 2, 16},
    {"caseVer", 19, 4, 9999, 2, 1, 16},
    {"$", 20, 1, 1, 1, 14, 8},
    {"$$", 21, 1, 1, 1, 14, 8},
}};

// The step counts from the minimum: "case" (minimum 4, step 2) takes 4, 6 or 8 operands but not 5,
// since (5 - 4) % 2 is 1. A step of 0 or less skips that rule and so avoids a division by zero.
bool operatorAcceptsOperandCount(const OperatorSpec& desc, int count) {
  if (count < desc.minOperands || count > desc.maxOperands) return false;
  return desc.operandStep <= 0 || (count - desc.minOperands) % desc.operandStep == 0;
}

const char* const defaultUserAgent = "VODe2/1.6.61";

// The first call fixes the time and later calls return the same object, even if that first call
// comes from another file's initialiser.
const std::chrono::steady_clock::time_point& libraryStartTime() {
  static const std::chrono::steady_clock::time_point t = std::chrono::steady_clock::now();
  return t;
}

namespace {
// Takes the start time while the library loads, after the tables above.
const bool g_startTimeTaken = (libraryStartTime(), true);
}  // namespace

}  // namespace qel
