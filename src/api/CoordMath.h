// Integer geometry behind the coordinate utilities.
#pragma once

#include <cstdint>

namespace qel::api {

// Whole-metre length of (dx, dy): two Newton steps from hi + lo / 2 while both
// fit 15 bits, a single-precision square root beyond.
int64_t roughDistance(int64_t dx, int64_t dy);

}  // namespace qel::api
