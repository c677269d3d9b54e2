/*
 * Splits a point's offset from the grid origin into sheet, cell and remainder by integer division.
 */
#include "base/coord/MeshCode.h"

namespace qel {

void meshCode(int32_t worldX, int32_t worldY, uint32_t* code, int32_t* xRemainder, int32_t* yRemainder) {
  // Single precision, as the grid was defined.
  const float toHundredths = 360000.0f / 524288.0f;
  // The origins are 122 and 33 degrees times 360000. For 127 E, 37.5 N, u = 1800000 and v =
  // 1620000, giving low = 57 and high = 17.
  int32_t u = static_cast<int32_t>(static_cast<float>(worldX) * toHundredths + 0.5f) - 43920000;
  int32_t v = static_cast<int32_t>(static_cast<float>(worldY) * toHundredths + 0.5f) - 11880000;
  uint32_t low = static_cast<uint32_t>(10 * (u / 360000) + (v / 240000) + 1) & 0xFFFFu;
  uint32_t high = static_cast<uint32_t>(10 * ((u % 360000) / 45000) + ((v % 240000) / 30000) + 11) & 0xFFFFu;
  if (code) *code = (high << 16) | low;
  if (xRemainder) *xRemainder = (u % 360000) % 45000;
  if (yRemainder) *yRemainder = (v % 240000) % 30000;
}

}  // namespace qel
