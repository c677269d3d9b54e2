// Process-wide constant tables built while the library loads and kept until
// the process ends.
#pragma once

#include <array>
#include <chrono>
#include <string>

namespace qel {

// Names of the per-view debug and profiling switches.
extern const std::string& kViewPropertyShowTileGrid;  // "debug.showTileGrid"
extern const std::string& kViewPropertyRenderTime;    // "profile.renderTime"
extern const std::string& kViewPropertyRenderData;    // "profile.renderData"
extern const std::string& kViewPropertyDebugPoi;      // "debug.debugPoi"

struct DebugColor {
  float r, g, b, a;
};
extern const std::array<DebugColor, 64>& debugColorTable;

struct AtlasPageSize {
  float width, height;
};
extern const std::array<AtlasPageSize, 7> atlasPageSizes;

constexpr int kFeaturePropertyKeyCount = 46;
extern const std::array<std::string, kFeaturePropertyKeyCount>& featurePropertyKeys;

extern const std::string& dashPatternKeyPrefix;

struct OperatorSpec {
  const char* text;
  int opcode;
  int minOperands;
  int maxOperands;  // 9999: no limit
  int operandStep;
  int extra1;
  int extra2;
};
constexpr int kOperatorSpecCount = 22;
extern const std::array<OperatorSpec, kOperatorSpecCount> operatorSpecs;

// True when an operator accepts `count` operands (minimum, maximum and step rule).
bool operatorAcceptsOperandCount(const OperatorSpec& desc, int count);

extern const char* const defaultUserAgent;  // "VODe2/1.6.61"

// Steady-clock time taken while the library's initialisers ran.
const std::chrono::steady_clock::time_point& libraryStartTime();

}  // namespace qel
