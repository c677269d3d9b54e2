// Per-level simplification of the sample city's geometry (Douglas-Peucker):
// each data level holds no more detail than its finest view can show.
#pragma once

#include <vector>

#include "samplemap/SampleCity.h"

namespace qel::tools {

// The points of an open line (or a closed one that repeats its first point)
// that keep every dropped point within `tolerance` metres of the result.
// The first and the last point always stay.
std::vector<Pt> simplifyLine(const std::vector<Pt>& line, double tolerance);

// The city's area rings, roads, ferry lines and river line simplified to
// `tolerance` metres. The vertices where the set of rings sharing an outline
// changes are kept, and each stretch between them is simplified alone in one
// direction, so an edge that neighbouring areas share stays identical in
// both. A ring that would keep fewer than four points stays as it was.
SampleCity simplifyCity(const SampleCity& city, double tolerance);

}  // namespace qel::tools
