// What one frame of a view looked like: traffic switch, viewport offsets, sky.
#pragma once

#include <cstdint>

namespace qel {

struct ViewFrameRecord {
  bool trafficVisible = false;
  int32_t viewportX = 0;
  int32_t viewportY = 0;
  int32_t rightOffset = 0;   // width - 1
  int32_t bottomOffset = 0;  // height - 1
  float skyHeight = 0.0f;
  bool skyCheck = false;
  int32_t skyType = 1;

  bool sameViewport(const ViewFrameRecord& o) const {
    return viewportX == o.viewportX && viewportY == o.viewportY && rightOffset == o.rightOffset &&
           bottomOffset == o.bottomOffset;
  }
};

}  // namespace qel
