// Triangulation of tile, footprint and mask polygons.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "qel/Vector2.h"

namespace qel {

// rings[0] is the outline, later rings are holes. Returns triangle indices into the
// concatenated ring points; empty when nothing could be triangulated (also for
// non-finite coordinates or more than 65,536 points).
std::vector<uint16_t> triangulatePolygon(const std::vector<std::vector<Vector2<float>>>& rings);

// The same rings cut by the monotone sweep alone, without the ear search first, so
// that the two methods can be held against each other on the same polygons.
std::vector<uint16_t> triangulatePolygonBySweep(const std::vector<std::vector<Vector2<float>>>& rings);

// Work shared by the polygons of one input (a tile), in the triangulator's steps: each
// polygon's work comes out of it, so that the whole input's is bounded by its size.
struct TriangulationBudget {
  long long steps;
  static constexpr long long kStepsPerByte = 100;
  static constexpr long long kMinSteps = 4000000;
  static TriangulationBudget forBytes(std::size_t bytes) {
    return {static_cast<long long>(bytes) * kStepsPerByte + kMinSteps};
  }
};

// The same for rings stored one after another: points[0, ringEnds.back()) with ring i
// ending (exclusive) at ringEnds[i]. Appends the indices to out and returns how many it
// appended; working memory is kept per thread, so small polygons cost no allocation.
// With a budget, the polygon's work is taken from it.
std::size_t appendPolygonTriangles(const Vector2<float>* points, const std::vector<uint32_t>& ringEnds,
                                   std::vector<uint16_t>& out, TriangulationBudget* budget = nullptr);

}  // namespace qel
