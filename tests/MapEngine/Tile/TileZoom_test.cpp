/*
 * Checks how a view level maps to one of the levels that have data, and how lookup steps from
 * there along the list, reporting false when it leaves either end.
 */
#include <gtest/gtest.h>

#include <utility>

#include "MapEngine/Tile/TileZoom.h"

using qel::TileZoom;

TEST(TileZoom, SparseLevels) {
  TileZoom z({6, 8, 10, 12, 14, 16});
  // The nearest listed level at or below the view level is taken, so 9 gives 8; view levels under
  // the first entry take the first.
  const uint8_t expected[24] = {6, 6, 6, 6, 6, 6, 6, 6, 8, 8, 10, 10, 12, 12, 14, 14, 16, 16, 16, 16, 16, 16, 16, 16};
  for (int v = 0; v < 24; ++v) EXPECT_EQ(z.dataLevel(uint8_t(v)), expected[v]) << v;
  EXPECT_EQ(z.baseLevel(), 6);
  EXPECT_EQ(z.lastLevel(), 16);
  // Offsets count list entries, not levels: 9 maps to 8, and one entry back is 6.
  EXPECT_EQ(z.lookup(9, -1), std::make_pair(true, uint8_t(6)));
  EXPECT_EQ(z.lookup(7, -1), std::make_pair(false, uint8_t(0)));
  EXPECT_EQ(z.lookup(15, 1), std::make_pair(true, uint8_t(16)));
  EXPECT_EQ(z.lookup(16, 1), std::make_pair(false, uint8_t(0)));
}

TEST(TileZoom, EmptyAndSingleLists) {
  TileZoom all({});
  for (int v = 0; v < 24; ++v) EXPECT_EQ(all.dataLevel(uint8_t(v)), v);
  EXPECT_EQ(all.lookup(0, -1), std::make_pair(false, uint8_t(0)));
  EXPECT_EQ(all.lookup(23, 1), std::make_pair(false, uint8_t(0)));
  EXPECT_EQ(all.lookup(5, -2), std::make_pair(true, uint8_t(3)));

  TileZoom one({10});
  for (int v = 0; v < 24; ++v) {
    EXPECT_EQ(one.dataLevel(uint8_t(v)), 10);
    EXPECT_EQ(one.lookup(uint8_t(v), 0), std::make_pair(true, uint8_t(10)));
    EXPECT_EQ(one.lookup(uint8_t(v), 1), std::make_pair(false, uint8_t(0)));
  }
  // A data level beyond the view levels fed back as a view level finds nothing.
  TileZoom high({20, 30});
  EXPECT_EQ(high.lookup(23, 1), std::make_pair(true, uint8_t(30)));
  EXPECT_EQ(high.lookup(30, -1), std::make_pair(false, uint8_t(0)));
}
