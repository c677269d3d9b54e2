/*
 * Checks two containers that hold tile data either as their own entries or as a view of memory
 * held elsewhere, and the parsed features that rest on such storage. The tests take copies, moves,
 * views or a single feature, then overwrite or free the source and read again, so that anything
 * still tied to the source shows up.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "MapEngine/Tile/PropertyMap.h"
#include "MapEngine/Tile/TileArray.h"
#include "MapEngine/Tile/VectorTileData.h"
#include "support/TileWriter.h"

using namespace qel;
using W = qel::test::TileWriter;

TEST(PropertyMap, LooksUpAndKeepsTheFirstValue) {
  std::string key = "not_a_tile_key";
  PropertyMap m{{"name", std::string("A")}, {"id", uint32_t(7)}};
  EXPECT_TRUE(m.try_emplace(key, int32_t(1)));
  // The key is already present, so the new value is refused and "A" stays; the size below is
  // therefore 2 + 1 = 3.
  EXPECT_FALSE(m.try_emplace("name", std::string("B")));
  // The map keeps its own copy of a key it does not know.
  key.assign("overwritten!!!!!!!!!!!!!!!!!!!");
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(std::get<std::string>(m.at("name")), "A");
  EXPECT_EQ(std::get<int32_t>(m.at("not_a_tile_key")), 1);
  EXPECT_EQ(m.count("id"), 1u);
  EXPECT_EQ(m.find("missing"), m.end());
  EXPECT_THROW(m.at("missing"), std::out_of_range);
}

TEST(PropertyMap, CopiesOwnTheirEntriesAndOutliveWhatTheyCopied) {
  auto entries = std::make_unique<std::vector<PropertyEntry>>();
  // The text is too long for the usual inline buffer of a string, so a copy that shared it would
  // read freed memory after the reset.
  entries->push_back({"name", std::string("a long name that does not fit in place")});
  PropertyMap view = PropertyMap::view(entries->data(), entries->size());
  PropertyMap copy = view;
  auto owner = std::make_unique<PropertyMap>(PropertyMap{{"unknown_key", int32_t(3)}});
  PropertyMap second = *owner;
  // Both sources go before the first read; from here on view points into the freed vector and must
  // not be read.
  entries.reset();
  owner.reset();
  EXPECT_EQ(std::get<std::string>(copy.at("name")), "a long name that does not fit in place");
  EXPECT_EQ(std::get<int32_t>(second.at("unknown_key")), 3);
  PropertyMap moved = std::move(second);
  EXPECT_EQ(std::get<int32_t>(moved.at("unknown_key")), 3);
}

TEST(TileArray, CopiesOwnAndViewsShow) {
  std::vector<int> buffer{1, 2, 3, 4};
  TileArray<int> view;
  view.setView(ArrayView<int>(buffer.data() + 1, 2));
  TileArray<int> copy = view;
  TileArray<int> own = std::vector<int>{9};
  own.push_back(10);
  TileArray<int> moved = std::move(own);
  // Four elements fit the existing storage, so the buffer is not reallocated and the view over
  // elements 1 and 2 stays valid.
  buffer.assign(4, 0);
  ASSERT_EQ(copy.size(), 2u);
  EXPECT_EQ(copy[0], 2);
  EXPECT_EQ(view[0], 0);  // a view shows the buffer as it is now
  ASSERT_EQ(moved.size(), 2u);
  EXPECT_EQ(moved[1], 10);
  EXPECT_TRUE(own.empty());  // NOLINT: the moved-from list is left empty
}

// A parsed feature stays readable while only it is held: its stack's buffers
// live as long as any of the stack's features.
TEST(VectorTileData, FeaturesOutliveTheirTileAndBytes) {
  const W::Part ring{{0, 0}, {40, 0}, {40, 40}, {0, 40}, {0, 0}};
  W::Layer layer{5, 2, {W::Stack{3, W::kPolygon, {W::Feature{{ring}, {{"name", "first"}}},
                                                   W::Feature{{ring}, {{"name", "second"}, {"id", "4"}}}}}}};
  auto bytes = std::make_unique<std::vector<uint8_t>>(W::encode(layer));
  auto tile = VectorTileData::parse(5, TileID(13, 1, 2), bytes->data(), bytes->size());
  ASSERT_TRUE(tile);
  // Holding feature 1 alone must keep its points, indices and properties readable once tile and
  // bytes are gone.
  std::shared_ptr<TileGeometry> g = tile->stackAt(0)->featureAt(1);
  tile.reset();
  bytes.reset();
  EXPECT_EQ(std::get<std::string>(g->properties().at("name")), "second");
  EXPECT_EQ(std::get<uint32_t>(g->properties().at("id")), 4u);
  ASSERT_EQ(g->points().size(), 5u);
  EXPECT_EQ(g->points()[2], Vector2<float>(40, 40));
  ASSERT_EQ(g->partSizes().size(), 1u);
  // The end of a part range is inclusive: five points are numbered 0 to 4.
  EXPECT_EQ(g->partSizes()[0].last, 4);
  EXPECT_FALSE(g->triangleIndices().empty());
  for (uint16_t i : g->triangleIndices()) EXPECT_LT(i, g->points().size());
}
