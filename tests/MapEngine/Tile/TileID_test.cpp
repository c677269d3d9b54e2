/*
 * Pins the text form, disk key, hash, ordering and ground geometry of tile ids with exact expected
 * values, so that a change to one of these formulas fails here.
 */
#include <gtest/gtest.h>

#include <map>
#include <unordered_set>

#include "MapEngine/Tile/TileGeoFrame.h"
#include "MapEngine/Tile/TileID.h"

using qel::TileID;

TEST(TileID, TextShowsUnsignedNumbers) {
  EXPECT_EQ(qel::tileIdToString(TileID(13, 6985, 3172)), "13/6985/3172");
  EXPECT_EQ(qel::tileIdToString(TileID(13, 4294967295u, 0)), "13/4294967295/0");
}

TEST(TileID, DiskKeyJoinsPaddedDigits) {
  // The key is level * 10^16 + x * 10^8 + y: 13, 00006985 and 00003172 side by side. Eight digits
  // per coordinate keep the parts from overlapping up to 99999999.
  EXPECT_EQ(qel::tileDiskKey(TileID(13, 6985, 3172)), 130000698500003172LL);
  EXPECT_EQ(qel::tileDiskKey(TileID(0, 0, 0)), 0);
  EXPECT_EQ(qel::tileDiskKey(TileID(23, 99999999, 99999999)), 239999999999999999LL);
}

TEST(TileID, HashAndOrder) {
  EXPECT_EQ(TileID(0, 0, 0).hash(), 506447u);
  EXPECT_EQ(TileID(1, 2, 3).hash(), (1u * 31 + 2) * 31 + 3 + 506447u);
  EXPECT_TRUE(TileID(3, 9, 9) < TileID(4, 0, 0));
  EXPECT_TRUE(TileID(4, 1, 0) < TileID(4, 1, 1));
  EXPECT_TRUE(TileID(4, 0, 0xFFFFFFFFu) < TileID(4, 1, 0));  // unsigned compare
  EXPECT_FALSE(TileID(4, 1, 1) < TileID(4, 1, 1));

  std::unordered_set<TileID> set{TileID(1, 2, 3), TileID(1, 2, 3), TileID(1, 3, 2)};
  EXPECT_EQ(set.size(), 2u);
  std::map<TileID, int> ordered{{TileID(5, 0, 0), 1}, {TileID(2, 7, 7), 2}};
  EXPECT_EQ(ordered.begin()->second, 2);
}

TEST(TileID, SizeTableAndGeoFrame) {
  const double* sizes = qel::tileSizeTable();
  EXPECT_DOUBLE_EQ(sizes[0], 2 * qel::kWorldHalfExtent);
  EXPECT_DOUBLE_EQ(sizes[1], qel::kWorldHalfExtent);
  EXPECT_NEAR(sizes[13], 4891.96981025128, 1e-9);

  qel::TileGeoFrame frame(TileID(13, 0, 0));
  // The tile size divided by 16383: 4891.96981025128 / 16383 is about 0.29860037.
  EXPECT_NEAR(frame.unitSize, 0.2986003668590173, 1e-13);
  EXPECT_DOUBLE_EQ(frame.originX, -qel::kWorldHalfExtent);
  // The origin is the south-west corner, so row 0 starts one tile size below the north edge.
  EXPECT_DOUBLE_EQ(frame.originY, qel::kWorldHalfExtent - sizes[13]);

  qel::TileGeoFrame centre(TileID(1, 1, 0));  // north-east quarter
  EXPECT_DOUBLE_EQ(centre.originX, 0.0);
  EXPECT_DOUBLE_EQ(centre.originY, 0.0);
}
