// The map-sheet mesh code of a converter-world point (Bessel degrees x 2^19).
#pragma once

#include <cstdint>

namespace qel {

// Sheets of 1 degree by 40 minutes east of 122 E and north of 33 N, each of 8 x 8 cells
// of 7.5 by 5 minutes. code = high << 16 | low; the remainders are hundredths of an arc
// second inside the cell.
void meshCode(int32_t worldX, int32_t worldY, uint32_t* code, int32_t* xRemainder, int32_t* yRemainder);

}  // namespace qel
