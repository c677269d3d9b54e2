/*
 * Checks the tile levels, the static size tables behind them and the mapping between world and
 * screen. The tables and the world bounds are shared by the whole process, so the tests that
 * change them set fixed values again before they end. The mapping tests widen the bounds first,
 * because InitScale asserts on a centre outside them.
 */
#include "base/coord/CCoordSystem.h"

#include <gtest/gtest.h>

#include <cmath>

#include "base/coord/MapBounds.h"
#include "support/LogCapture.h"

using namespace qel;

TEST(CCoordBase, LevelsAndTiles) {
  CCoordBase b;
  EXPECT_EQ(b.getLevel(), 4);
  EXPECT_EQ(b.tileSize(), 16384);
  EXPECT_EQ(b.getUnit(), 8);
  // Levels run from 0 to 5; a refused one leaves the current level in place.
  EXPECT_FALSE(b.setLevel(6));
  EXPECT_FALSE(b.setLevel(-1));
  EXPECT_EQ(b.getLevel(), 4);
  EXPECT_TRUE(b.setLevel(2));
  EXPECT_EQ(b.tileSize(), 262144);
  // 512 is the last index at this level: 512 * 262144 = 134217728, the same product as 16384 *
  // 8192 at level 5.
  EXPECT_TRUE(b.setTile(512, 3));
  EXPECT_EQ(b.getTileOrigin().x, 512 * 262144);
  EXPECT_EQ(b.getTileOrigin().y, 3 * 262144);
  EXPECT_FALSE(b.setTile(513, 0));
  EXPECT_FALSE(b.setTile(-1, 0));
  EXPECT_EQ(b.getTile().x, 512);
  // A change of level drops the tile to 0, since an index has meaning only for its own tile size.
  EXPECT_TRUE(b.setLevel(3));
  EXPECT_EQ(b.getTile().x, 0);
  EXPECT_EQ(b.getTileOrigin().x, 0);
  EXPECT_EQ(CCoordBase::getMaxTileIndex(6), 0);
  EXPECT_EQ(CCoordBase::getMaxTileIndex(5), 16384);
  EXPECT_EQ(CCoordBase::getFirstTileSize(), 4194304);
}

TEST(CCoordBase, TableSettersRespectLock) {
  const int32_t sizes[6] = {4194304, 2097152, 262144, 65536, 16384, 8192};
  const int32_t bigger[6] = {8388608, 4194304, 524288, 131072, 32768, 16384};
  CCoordBase::setTablesLocked(true);
  CCoordBase::setTileSizes(bigger);
  EXPECT_EQ(CCoordBase::getTileSize(0), 4194304);
  CCoordBase::setTablesLocked(false);
  // A unit is the table entry divided by 2048: 4194304 / 2048 = 2048 at level 1, and 2097152 /
  // 2048 = 1024 once the usual table is back.
  CCoordBase::setUnits(bigger);
  CCoordBase::setTileSizes(bigger);
  CCoordBase b(1);
  EXPECT_EQ(b.tileSize(), 4194304);
  EXPECT_EQ(b.getUnit(), 2048);
  CCoordBase::setTileSizes(sizes);
  CCoordBase::setUnits(sizes);
  EXPECT_EQ(CCoordBase(1).getUnit(), 1024);
}

TEST(CCoordSystem, CentreMapsToOriginAndBack) {
  const int32_t cx = static_cast<int32_t>(127.0 * 524288), cy = static_cast<int32_t>(37.5 * 524288);
  // One degree is 524288 units, so the centre's x is 66584576, far beyond the 14921864 set at the
  // end.
  setWorldBounds(0, 0, 200 * 524288, 90 * 524288);
  for (int32_t angle : {0, 30, 90, 200, -45}) {
    CCoordSystem cs(cx, cy);
    cs.InitScale(Vector2<int16_t>(0, 0), Vector2<int32_t>(cx, cy), angle, 1000);
    EXPECT_DOUBLE_EQ(cs.getUnitScaleX(), 0.1687);
    EXPECT_DOUBLE_EQ(cs.getUnitScaleY(), 0.2117);
    double X = 0, Y = 0;
    cs.worldToScreen(cx, cy, &X, &Y);
    // The centre need only land within a pixel of the origin, so the fraction is cut off.
    EXPECT_EQ(std::trunc(X), 0) << angle;
    EXPECT_EQ(std::trunc(Y), 0) << angle;
    // screen -> world offset undoes world -> screen offsets.
    double sx = 0, sy = 0, wx = 0, wy = 0;
    cs.worldToScreen(cx + 1000, cy - 500, &sx, &sy);
    // screenToWorld works on offsets from the centre, so the centre's own screen position is taken
    // off first.
    cs.screenToWorld(sx - X, sy - Y, &wx, &wy);
    EXPECT_NEAR(wx, 1000, 1e-6) << angle;
    EXPECT_NEAR(wy, -500, 1e-6) << angle;
  }
  setWorldBounds(13691844, 3838361, 14921864, 5376274);
}

TEST(CCoordSystem, InitScaleGuards) {
  setWorldBounds(0, 0, 200 * 524288, 90 * 524288);
  CCoordSystem cs(1, 1);
  EXPECT_EQ(cs.getAngle(), -1);
  EXPECT_EQ(cs.getScale(), 2500);
  // A zero coordinate makes the call return early, with the scale still at its initial 2500.
  cs.InitScale(Vector2<int16_t>(3, 4), Point2d{0, 500}, 10, 100);  // zero x: ignored
  EXPECT_EQ(cs.getScale(), 2500);
  {
    test::LogCapture cap(true);
    cs.InitScale(Vector2<int16_t>(3, 4), Point2d{-5, 500}, 10, 100);  // outside: asserts, continues
    EXPECT_EQ(cap.count(), 1u);
  }
  EXPECT_EQ(cs.getScale(), 100);
  EXPECT_EQ(cs.getScreenPoint().x, 3);
  cs.setScale(200);
  EXPECT_EQ(cs.getScale(), 200);
  EXPECT_TRUE(cs.setTile(1, 1));
  EXPECT_FALSE(cs.setLevel(9));
  setWorldBounds(13691844, 3838361, 14921864, 5376274);
}
