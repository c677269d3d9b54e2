// Segment and triangle tests on the plane in single precision, for clipping
// lines to the visible ground quad.
#pragma once

#include "qel/Vector2.h"

namespace qel {

// Orientation of c against the directed line a->b: positive on the left.
float orientation(const Vector2<float>& a, const Vector2<float>& b, const Vector2<float>& c);
// p inside triangle abc or on its edges, whichever way it turns.
bool insideTriangle(const Vector2<float>& p, const Vector2<float>& a, const Vector2<float>& b, const Vector2<float>& c);
// Whether p0-p1 meets e0-e1, collinear overlaps and touching ends included;
// the meeting point goes to the optional point.
bool segmentsMeet(const Vector2<float>& p0, const Vector2<float>& p1, const Vector2<float>& e0,
                  const Vector2<float>& e1, Vector2<float>* point);
// Whether p0-p1 crosses an edge of triangle abc or lies inside it.
bool segmentMeetsTriangle(const Vector2<float>& p0, const Vector2<float>& p1, const Vector2<float>& a,
                          const Vector2<float>& b, const Vector2<float>& c);
// The part of p0-p1 inside the convex quad q into out[0..1]; false when the
// segment misses the quad.
bool clipSegmentToQuad(const Vector2<float>& p0, const Vector2<float>& p1, const Vector2<float> q[4],
                       Vector2<float> out[2]);

}  // namespace qel
