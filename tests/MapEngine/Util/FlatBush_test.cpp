/*
 * Compares the box index with a plain scan over the same boxes, in float and in double. An index
 * is used in a fixed order: reserve a count, add the boxes, finish, then search. Searches return
 * the positions at which boxes were added, in no promised order, so results are sorted before
 * comparing. Further tests cover sets without extent, unused reserved places and calls made out of
 * order.
 */
#include "MapEngine/Util/FlatBush.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

struct Box {
  double minX, minY, maxX, maxY;
};

// Edges count as inside: boxes that only touch intersect, so [10, 12] hits a box starting at 12
// but not one ending at 9.5.
bool intersects(const Box& a, const Box& b) {
  return !(b.maxX < a.minX || b.maxY < a.minY || b.minX > a.maxX || b.minY > a.maxY);
}

template <typename T>
std::vector<uint32_t> bruteForce(const std::vector<Box>& items, const Box& q) {
  // Filled in rising order, which is why the index's result only needs sorting to be comparable.
  std::vector<uint32_t> hits;
  for (uint32_t i = 0; i < items.size(); ++i) {
    // Compare in the index's own precision, as the index stores the boxes.
    const Box stored{static_cast<T>(items[i].minX), static_cast<T>(items[i].minY), static_cast<T>(items[i].maxX),
                     static_cast<T>(items[i].maxY)};
    // Near 14000000 a float moves in steps of 1, so 14000000.3 becomes 14000000. A query left in
    // double could then miss a box that the index rightly finds.
    const Box query{static_cast<T>(q.minX), static_cast<T>(q.minY), static_cast<T>(q.maxX), static_cast<T>(q.maxY)};
    if (intersects(stored, query)) hits.push_back(i);
  }
  return hits;
}

std::vector<Box> randomBoxes(std::mt19937& rng, uint32_t count, double extent, double maxSize) {
  std::uniform_real_distribution<double> pos(0, extent), size(0, maxSize);
  std::vector<Box> boxes;
  for (uint32_t i = 0; i < count; ++i) {
    const double x = pos(rng), y = pos(rng);
    boxes.push_back({x, y, x + size(rng), y + size(rng)});
  }
  return boxes;
}

template <typename T>
void checkAgainstBruteForce(uint32_t count, uint32_t nodeSize, uint32_t seed) {
  std::mt19937 rng(seed);
  // World-metre magnitudes, as the building stacks use them.
  const double origin = 14000000.0;
  std::vector<Box> items = randomBoxes(rng, count, 5000.0, 80.0);
  for (Box& b : items) {
    b.minX += origin; b.maxX += origin; b.minY += origin / 3; b.maxY += origin / 3;
  }
  flatbush::FlatBush<T> index(count, nodeSize);
  // The returned number must equal the position in items, as the scan reports hits by that
  // position.
  for (uint32_t i = 0; i < count; ++i)
    ASSERT_EQ(i, index.add(static_cast<T>(items[i].minX), static_cast<T>(items[i].minY),
                           static_cast<T>(items[i].maxX), static_cast<T>(items[i].maxY)));
  index.finish();

  std::vector<Box> queries = randomBoxes(rng, 200, 5200.0, 1500.0);
  queries.push_back({0, 0, 1e9, 1e9});  // everything
  queries.push_back({0, 0, 1, 1});      // nothing
  if (count > 0) queries.push_back(items[count / 2]);  // exactly one item's box
  for (Box& q : queries) {
    // The query reaching 1e9 stays in place and keeps covering the whole set. {0, 0, 1, 1} moves
    // to 100 below the origin and ends 99 below it, clear of all items. The shift of -100 also
    // lets random queries hang over the edges of the set.
    if (q.maxX < 1e8) { q.minX += origin - 100; q.maxX += origin - 100; q.minY += origin / 3 - 100; q.maxY += origin / 3 - 100; }
    std::vector<uint32_t> found = index.search(static_cast<T>(q.minX), static_cast<T>(q.minY),
                                               static_cast<T>(q.maxX), static_cast<T>(q.maxY));
    std::sort(found.begin(), found.end());
    ASSERT_EQ(bruteForce<T>(items, q), found) << "count " << count << " node size " << nodeSize;
  }
}

// With 16 per node, 17 items need a second node, 257 is one more than 16 * 16 and 4097 one more
// than 16 * 16 * 16. The seed follows the count, so a failing size repeats with the same boxes.
TEST(FlatBushTest, SearchMatchesBruteForceOnRandomBoxes) {
  // Sizes around the node size and the level boundaries, and a large set.
  for (uint32_t count : {0u, 1u, 2u, 15u, 16u, 17u, 39u, 40u, 255u, 256u, 257u, 4097u, 20000u}) {
    checkAgainstBruteForce<float>(count, 16, count + 1);
    checkAgainstBruteForce<double>(count, 16, count + 7);
  }
  checkAgainstBruteForce<double>(1000, 2, 3);
  checkAgainstBruteForce<double>(1000, 5, 4);
}

TEST(FlatBushTest, DegenerateInput) {
  // All boxes at one point (zero extent), duplicates and zero-size boxes.
  flatbush::FlatBush<double> same(100);
  // The set has neither width nor height, so scaling positions by its extent would divide by zero.
  for (int i = 0; i < 100; ++i) same.add(5, 5, 5, 5);
  same.finish();
  EXPECT_EQ(100u, same.search(5, 5, 5, 5).size());  // a touching query finds them
  EXPECT_TRUE(same.search(5.1, 5, 6, 6).empty());

  // A line of boxes along x only: zero height of the whole set.
  flatbush::FlatBush<float> line(50);
  for (int i = 0; i < 50; ++i) line.add(float(i), 0.f, float(i) + 0.5f, 0.f);
  line.finish();
  // Box 12 starts exactly at the query's right edge and is still found.
  std::vector<uint32_t> hits = line.search(10.f, -1.f, 12.f, 1.f);
  std::sort(hits.begin(), hits.end());
  EXPECT_EQ((std::vector<uint32_t>{10, 11, 12}), hits);  // 9 ends at 9.5
}

TEST(FlatBushTest, FewerItemsThanReservedAndLateAdds) {
  flatbush::FlatBush<double> index(40);
  // Ten of the 40 reserved places stay empty; they must not appear in the size or as hits.
  for (int i = 0; i < 30; ++i) index.add(i, i, i + 1, i + 1);
  index.finish();
  EXPECT_EQ(30u, index.size());
  EXPECT_EQ(30u, index.search(-1, -1, 100, 100).size());
  EXPECT_EQ(UINT32_MAX, index.add(0, 0, 1, 1));  // finished: ignored

  flatbush::FlatBush<double> unfinished(3);
  unfinished.add(0, 0, 1, 1);
  // The box would match, but without finish a search finds nothing.
  EXPECT_TRUE(unfinished.search(0, 0, 1, 1).empty());
}

}  // namespace
