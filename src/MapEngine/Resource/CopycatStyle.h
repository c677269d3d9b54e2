// The wall-pattern look of a map style: how strongly the pattern shows, the
// darker band at the foot of the wall, and the image package of the pattern.
#pragma once

#include <string>

namespace qel {

struct CopycatStyle {
  float patternOpacity = 0.08f;
  float bottomLineBegin = 5.0f;
  float bottomLineEnd = 10.0f;
  float bottomLineOpacity = 0.97f;
  std::string patternPackageCode = "3D_PATTERN";
};

}  // namespace qel
