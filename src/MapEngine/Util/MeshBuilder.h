// CPU mesh builders: polygon fills into triangle lists, polylines into one triangle
// strip or a triangle list, and polyline thinning. The returned arrays are malloc'd and
// belong to the caller, who frees them with free. Meshes are bounded by their 16-bit
// indices: input that would need more than 65,535 vertices or indices is refused.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "qel/Vector2.h"
#include "base/math/Vector3.h"

namespace qel {

// The rings lie one after another in points; ring i has ringSizes[i] points. False (all
// outputs empty) when the mesh would exceed the 16-bit bounds.
bool buildPolygonFillMesh(const Vector2<float>* points, int ringCount, const uint16_t* ringSizes,
                          Vector2<float>** outVertices, uint16_t* outVertexCount, uint16_t** outIndices,
                          uint16_t* outIndexCount);

// One triangle strip with square ends half a width beyond the end points; points closer
// than minDistance to the last used point are skipped. Any output pointer may be null.
bool buildPolylineStripMesh(const Vector2<float>* points, uint16_t count, Vector2<float>** outVertices,
                            uint16_t* outVertexCount, uint16_t** outIndices, uint16_t* outIndexCount, float width,
                            float minDistance);

// As the strip builder, as a triangle list of 3D vertices (z ignored on input, 0 on output).
bool buildPolylineTriangleMesh(const Vector3<float>* points, uint16_t count, Vector3<float>** outVertices,
                               uint16_t* outVertexCount, uint16_t** outIndices, uint16_t* outIndexCount,
                               float width, float minDistance);

// Douglas-Peucker thinning between first and last: adds the indices of the points to keep.
bool subdividePolyline(const std::vector<Vector2<float>>& points, short first, short last, std::set<short>& kept,
                       float tolerance);

}  // namespace qel
