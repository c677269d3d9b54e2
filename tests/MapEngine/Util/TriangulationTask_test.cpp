/*
 * Runs the triangulation over small closed rings and checks the fill mesh and the outline it
 * leaves in the task. A ring repeats its first point at the end, and the spline setting is made
 * before run(). The request is checked as a holder of its inputs, a cancel flag and a status.
 */
#include "MapEngine/Util/TriangulationTask.h"

#include <gtest/gtest.h>

#include "MapEngine/Util/TriangulationRequest.h"

using namespace qel;
using V2 = Vector2<float>;

TEST(TriangulationTask, RunsOverRingWithAndWithoutSpline) {
  std::vector<V2> square = {{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}};
  TriangulationTask plain(square);
  ASSERT_TRUE(plain.run());
  EXPECT_EQ(plain.fillVertices, square);
  // Two triangles fill the square.
  EXPECT_EQ(plain.fillIndices.size(), 6u);
  EXPECT_FALSE(plain.ringPositions.empty());
  EXPECT_EQ(plain.ringPositions.size(), plain.ringNormals.size());

  TriangulationTask smooth(square);
  smooth.setSplineSegments(10);
  ASSERT_TRUE(smooth.run());
  // Nine steps for each of four sides plus the closing point make 37, so index 9 is the second
  // corner and index 4 lies midway on the first side.
  ASSERT_EQ(smooth.fillVertices.size(), 37u);
  EXPECT_EQ(smooth.fillVertices.front(), V2(0, 0));
  EXPECT_EQ(smooth.fillVertices[9], V2(100, 0));
  EXPECT_EQ(smooth.fillVertices.back(), V2(0, 0));
  // The spline passes through the corners and bulges beyond the straight edges.
  EXPECT_LT(smooth.fillVertices[4].y, 0.0f);
  EXPECT_EQ(smooth.fillIndices.size() % 3, 0u);

  TriangulationTask triangle({{0, 0}, {10, 0}, {0, 10}, {0, 0}});
  EXPECT_TRUE(triangle.run());
  // Three points without the closing repeat are too few.
  TriangulationTask tooFew({{0, 0}, {10, 0}, {0, 10}});
  EXPECT_FALSE(tooFew.run());
  // A ring on one line encloses no area.
  TriangulationTask flat({{0, 0}, {10, 0}, {20, 0}, {0, 0}});
  EXPECT_FALSE(flat.run());
  EXPECT_TRUE(flat.fillIndices.empty());
  TriangulationTask repeated({{5, 5}, {5, 5}, {5, 5}, {5, 5}, {5, 5}});
  repeated.setSplineSegments(6);
  EXPECT_FALSE(repeated.run());
}

TEST(TriangulationRequest, FieldsAndCancel) {
  auto bytes = std::make_shared<std::vector<uint8_t>>(std::vector<uint8_t>{1, 2, 3});
  auto req = std::make_shared<TriangulationRequest>(7, TileID(13, 100, 200), bytes);
  EXPECT_EQ(req->layerId(), 7);
  EXPECT_EQ(*req->tileId(), TileID(13, 100, 200));
  ASSERT_NE(req->bytes(), nullptr);
  EXPECT_EQ(req->bytes()->size(), 3u);
  EXPECT_EQ(req->status(), 0);
  EXPECT_FALSE(req->isCancelled());
  EXPECT_EQ(req->result(), nullptr);
  req->cancel();
  EXPECT_TRUE(req->isCancelled());
  req->setStatus(TriangulationRequest::kCancelled);
  EXPECT_EQ(req->status(), 2);
  TriangulationRequest none(1, TileID(), nullptr);
  EXPECT_EQ(none.bytes(), nullptr);
}
