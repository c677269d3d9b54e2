/*
 * Feeds encoded layers to VectorTileData::parse and checks what comes out: stacks, features,
 * points, part ranges, triangle indices, properties and per-stack totals. Most layers come from
 * the tile writer; a 48-byte layer written out by hand pins the byte layout, and several tests
 * patch bytes at its fixed offsets. Three outcomes are told apart: a feature without usable
 * geometry is left out, truncation or a size that leads past the data drops the tile with a log
 * line, and another layer id gives a null tile silently. The last tests cover buffer reuse across
 * parses and threads, and the cost of triangulation.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <variant>

#include "MapEngine/Tile/TileParser.h"
#include "MapEngine/Tile/VectorTileData.h"
#include "MapEngine/Util/PolygonTriangulator.h"
#include "platform/earcut/earcut.hpp"
#include "support/LogCapture.h"
#include "support/TileWriter.h"

using namespace qel;
using qel::test::LogCapture;
using W = qel::test::TileWriter;

namespace {

const TileID kTile(13, 6985, 3172);

std::shared_ptr<VectorTileData> parse(const std::vector<uint8_t>& b, uint32_t layer = 5) {
  return VectorTileData::parse(layer, kTile, b.data(), b.size());
}

// One stack with one feature of the given kind and parts.
W::Layer single(uint8_t version, uint8_t type, std::vector<W::Part> parts,
                std::vector<std::pair<std::string, std::string>> props = {}) {
  W::Feature f;
  f.parts = std::move(parts);
  f.properties = std::move(props);
  return W::Layer{5, version, {W::Stack{100, type, {f}}}};
}

// Numbers are little-endian. Offset 0 holds layer id 5, 4 the version, 9 the stack count. The
// stack starts at 11 with code 100, then byteSize 0x25 at 15, type at 19 and feature count at 20.
// The feature starts at 22 with byteSize 0x1A, then part count at 26, part size at 28, points at
// 30, index count at 38 and property length at 40. Both byte sizes count from the start of their
// own record: 11 + 37 and 22 + 26 both end at 48.
const std::vector<uint8_t> kWorkedLayer = {
    0x05, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x64, 0x00, 0x00, 0x00, 0x25,
    0x00, 0x00, 0x00, 0x02, 0x01, 0x00, 0x1A, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00, 0x0A, 0x00,
    0x14, 0x00, 0x05, 0x00, 0xFD, 0xFF, 0x00, 0x00, 0x06, 0x00, 0x6E, 0x61, 0x6D, 0x65, 0x3D, 0x41};

}  // namespace

TEST(VectorTileData, WorkedLayerReadsExactly) {
  ASSERT_EQ(kWorkedLayer.size(), 48u);
  // The writer produces the same bytes from the readable description.
  EXPECT_EQ(W::encode(single(2, W::kPolyline, {{{10, 20}, {15, 17}}}, {{"name", "A"}})), kWorkedLayer);

  auto tile = parse(kWorkedLayer);
  ASSERT_TRUE(tile);
  EXPECT_EQ(tile->layerId(), 5u);
  EXPECT_EQ(tile->tileId(), kTile);
  ASSERT_EQ(tile->stackCount(), 1u);
  const auto& stack = tile->stackAt(0);
  EXPECT_EQ(stack->stackCode(), 100u);
  EXPECT_EQ(stack->geometryType(), 2);
  ASSERT_EQ(stack->featureCount(), 1u);
  const auto& g = stack->featureAt(0);
  ASSERT_EQ(g->points().size(), 2u);
  EXPECT_EQ(g->points()[0], Vector2<float>(10, 20));
  // The second point is stored as the delta (5, -3), with 0xFFFD for -3: 10 + 5 = 15 and 20 - 3 =
  // 17.
  EXPECT_EQ(g->points()[1], Vector2<float>(15, 17));
  ASSERT_EQ(g->partSizes().size(), 1u);
  EXPECT_EQ(g->partSizes()[0].first, 0);
  EXPECT_EQ(g->partSizes()[0].last, 1);
  EXPECT_EQ(g->bounds().minX, 10);
  EXPECT_EQ(g->bounds().maxX, 15);
  EXPECT_EQ(g->bounds().maxY, 20);
  EXPECT_EQ(g->bounds().minY, 17);
  EXPECT_EQ(std::get<std::string>(g->properties().at("name")), "A");
  // Asking a polyline for triangle indices throws rather than returning an empty list, so callers
  // must check the geometry type first.
  EXPECT_THROW(g->triangleIndices(), std::logic_error);
}

TEST(VectorTileData, EveryVersionAndGeometryKind) {
  const W::Part square{{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}};
  const W::Part hole{{20, 20}, {20, 40}, {40, 40}, {40, 20}, {20, 20}};
  const W::Part line{{100, 200}, {101, 199}, {120, 180}};
  for (uint8_t version : {0, 1, 2, 4}) {
    W::Layer layer{5, version, {}};
    W::Feature point{{{{100, 200}}}, {{"name", "P"}, {"id", "9"}}};
    W::Feature polyline{{line}, {{"grade", "3"}}};
    W::Feature polygon{{square, hole}, {{"name", "Park"}, {"angle", "0.5"}}};
    layer.stacks = {W::Stack{1, W::kPoint, {point}}, W::Stack{2, W::kPolyline, {polyline}},
                    W::Stack{3, W::kPolygon, {polygon}}};
    auto tile = parse(W::encode(layer));
    ASSERT_TRUE(tile) << int(version);
    ASSERT_EQ(tile->stackCount(), 3u);

    const auto& p = tile->stackAt(0)->featureAt(0);
    EXPECT_EQ(p->points().size(), 1u);
    EXPECT_EQ(p->points()[0], Vector2<float>(100, 200));
    EXPECT_EQ(p->bounds().minX, 100);
    EXPECT_EQ(p->bounds().maxY, 200);
    EXPECT_EQ(std::get<std::string>(p->properties().at("name")), "P");
    EXPECT_EQ(std::get<uint32_t>(p->properties().at("id")), 9u);
    EXPECT_THROW(p->partSizes(), std::logic_error);

    const auto& l = tile->stackAt(1)->featureAt(0);
    ASSERT_EQ(l->points().size(), 3u) << int(version);
    EXPECT_EQ(l->points()[1], Vector2<float>(101, 199));
    EXPECT_EQ(l->points()[2], Vector2<float>(120, 180));
    EXPECT_EQ(std::get<uint32_t>(l->properties().at("grade")), 3u);

    const auto& poly = tile->stackAt(2)->featureAt(0);
    ASSERT_EQ(poly->partSizes().size(), 2u);
    // Part ranges index the feature's joined point list with both ends included: the square's
    // closed ring takes 0 to 4, so the hole takes 5 to 9.
    EXPECT_EQ(poly->partSizes()[1].first, 5);
    EXPECT_EQ(poly->partSizes()[1].last, 9);
    const auto& tri = poly->triangleIndices();
    ASSERT_FALSE(tri.empty());
    EXPECT_EQ(tri.size() % 3, 0u);
    for (uint16_t i : tri) EXPECT_LT(i, poly->points().size());
    EXPECT_EQ(tile->stackAt(2)->totalIndexCount(), tri.size());
    EXPECT_DOUBLE_EQ(std::get<double>(poly->properties().at("angle")), 0.5);
  }
}

TEST(VectorTileData, Version3YieldsNoGeometry) {
  W::Layer layer = single(3, W::kPolyline, {{{1, 2}, {3, 4}}}, {{"name", "x"}});
  // With properties and extra bytes present the reader has a full record to get past: the tile and
  // its stack survive, the feature does not.
  layer.stacks[0].features[0].extra = "xyz";
  auto tile = parse(W::encode(layer));
  ASSERT_TRUE(tile);
  ASSERT_EQ(tile->stackCount(), 1u);
  EXPECT_EQ(tile->stackAt(0)->featureCount(), 0u);
}

TEST(VectorTileData, CoordinateSumsWrapAt16Bits) {
  auto v1 = parse(W::encode(single(1, W::kPolyline, {{{100, 200}, {101, 199}}})));
  ASSERT_TRUE(v1);
  EXPECT_EQ(v1->stackAt(0)->featureAt(0)->points()[1], Vector2<float>(101, 199));
  // 32767 + 1 written as a 16-bit delta wraps to -32768.
  auto v2 = parse(W::encode(single(2, W::kPolyline, {{{32767, 0}, {32768, 0}}})));
  ASSERT_TRUE(v2);
  EXPECT_EQ(v2->stackAt(0)->featureAt(0)->points()[1].x, -32768.f);
}

TEST(VectorTileData, PartRulesAndStatistics) {
  // Points step 10 in x and zigzag in y (0, 10, 3, 13, 6), so no three neighbours lie on one line.
  auto pts = [](int n, int base = 0) {
    W::Part p;
    for (int i = 0; i < n; ++i) p.push_back({base + i * 10, (i % 2) * 10 + (i / 2) * 3});
    return p;
  };
  const W::Part ring5{{0, 0}, {50, 0}, {50, 50}, {0, 50}, {0, 0}};
  const W::Part ring3{{0, 0}, {5, 0}, {5, 5}};
  const W::Part flat{{0, 0}, {10, 0}, {20, 0}, {30, 0}};
  // A line drops a one-point part and closes the gap: sizes 3, 1, 2 leave 5 points in ranges 0-2
  // and 3-4. An empty part, or no part left, loses the whole feature. For a polygon, a ring that
  // is too short is skipped after a usable first ring but loses the feature when it comes first,
  // since later rings are holes in the first. A ring without area gives no triangles and is lost
  // too.
  struct Case {
    const char* name;
    uint8_t type;
    std::vector<W::Part> parts;
    int points;  // -1: no geometry
    std::vector<std::pair<int, int>> ranges;
  } cases[] = {
      {"points keep one point", W::kPoint, {pts(5), pts(3)}, 1, {}},
      {"line parts 3,1,2", W::kPolyline, {pts(3), pts(1), pts(2)}, 5, {{0, 2}, {3, 4}}},
      {"line parts 3,0", W::kPolyline, {pts(3), {}}, -1, {}},
      {"line single point", W::kPolyline, {pts(1)}, -1, {}},
      {"polygon 5 then 3", W::kPolygon, {ring5, ring3}, 5, {{0, 4}}},
      {"polygon 3 then 5", W::kPolygon, {ring3, ring5}, -1, {}},
      {"polygon collinear", W::kPolygon, {flat}, -1, {}},
  };
  for (const Case& c : cases) {
    auto tile = parse(W::encode(single(2, c.type, c.parts)));
    ASSERT_TRUE(tile) << c.name;
    const auto& s = tile->stackAt(0);
    // A dropped feature leaves its stack in place, so the feature count is what shows the loss.
    if (c.points < 0) {
      EXPECT_EQ(s->featureCount(), 0u) << c.name;
      continue;
    }
    ASSERT_EQ(s->featureCount(), 1u) << c.name;
    const auto& g = s->featureAt(0);
    EXPECT_EQ(int(g->points().size()), c.points) << c.name;
    if (c.type != W::kPoint) {
      ASSERT_EQ(g->partSizes().size(), c.ranges.size()) << c.name;
      for (size_t i = 0; i < c.ranges.size(); ++i) {
        EXPECT_EQ(g->partSizes()[i].first, c.ranges[i].first) << c.name;
        EXPECT_EQ(g->partSizes()[i].last, c.ranges[i].second) << c.name;
      }
    }
  }

  // Two points of 5 and 3 record points: one point each.
  W::Layer points{5, 2, {W::Stack{1, W::kPoint, {W::Feature{{pts(5)}}, W::Feature{{pts(3)}}}}}};
  auto tp = parse(W::encode(points));
  ASSERT_TRUE(tp);
  EXPECT_EQ(tp->stackAt(0)->totalPointCount(), 2u);
  EXPECT_EQ(tp->stackAt(0)->maxPointCount(), 1u);

  // A square gives 6 indices, a square with a square hole more; totals add up.
  const W::Part outer{{0, 0}, {90, 0}, {90, 90}, {0, 90}, {0, 0}};
  const W::Part inner{{30, 30}, {30, 60}, {60, 60}, {60, 30}, {30, 30}};
  W::Layer polys{5, 2, {W::Stack{3, W::kPolygon, {W::Feature{{outer}}, W::Feature{{outer, inner}}}}}};
  auto tq = parse(W::encode(polys));
  ASSERT_TRUE(tq);
  const auto& s = tq->stackAt(0);
  ASSERT_EQ(s->featureCount(), 2u);
  const size_t a = s->featureAt(0)->triangleIndices().size(), b = s->featureAt(1)->triangleIndices().size();
  EXPECT_EQ(s->totalIndexCount(), a + b);
  EXPECT_EQ(s->maxIndexCount(), std::max(a, b));
  // 5 points for the plain square plus 5 + 5 for the one with a hole; the maximum is the larger
  // feature's 10.
  EXPECT_EQ(s->totalPointCount(), 15u);
  EXPECT_EQ(s->maxPointCount(), 10u);
}

TEST(VectorTileData, StackAndFeatureSizeRules) {
  // Unknown geometry type: the stack keeps its code and has no features.
  W::Layer odd = single(2, 4, {{{1, 1}, {2, 2}}});
  // Three copies make the header announce several records, and still none may be counted as a
  // feature.
  odd.stacks[0].features.resize(3, odd.stacks[0].features[0]);
  auto t1 = parse(W::encode(odd));
  ASSERT_TRUE(t1);
  EXPECT_EQ(t1->stackAt(0)->stackCode(), 100u);
  EXPECT_EQ(t1->stackAt(0)->featureCount(), 0u);

  // A stack record of byteSize 0 holds nothing.
  W::Layer zeroStack{5, 2, {W::Stack{7, W::kPoint, {}, true}}};
  auto t2 = parse(W::encode(zeroStack));
  ASSERT_TRUE(t2);
  ASSERT_EQ(t2->stackCount(), 1u);
  EXPECT_EQ(t2->stackAt(0)->stackCode(), 7u);
  // Type 0 rather than the point type of the description: for an empty record the stack code is
  // kept and the type is not.
  EXPECT_EQ(t2->stackAt(0)->geometryType(), 0);

  // A feature of byteSize 0 adds nothing and the next record is read at the same position.
  W::Feature empty;
  empty.empty = true;
  W::Layer zeroFeature{5, 2, {W::Stack{1, W::kPoint, {empty}}}};
  std::vector<uint8_t> bytes = W::encode(zeroFeature);
  bytes[20] = 3;  // featureCount 1 -> 3: all three read the same empty record
  auto t3 = parse(bytes);
  ASSERT_TRUE(t3);
  EXPECT_EQ(t3->stackAt(0)->featureCount(), 0u);
}

TEST(VectorTileData, Version4Tables) {
  // keyCount 0, valueCount 0, a feature whose property block is the single byte 0.
  W::Layer layer = single(4, W::kPoint, {{{3, 4}}});
  layer.stacks[0].features[0].rawProperties = std::string(1, '\0');
  auto ok = parse(W::encode(layer));
  ASSERT_TRUE(ok);
  ASSERT_EQ(ok->stackAt(0)->featureCount(), 1u);
  EXPECT_TRUE(ok->stackAt(0)->featureAt(0)->properties().empty());

  LogCapture cap(true);
  // An empty block lacks even the pair count, so the read fails and takes the whole tile with it,
  // unlike the single 0 above, which means no pairs.
  layer.stacks[0].features[0].rawProperties = std::string();
  EXPECT_FALSE(parse(W::encode(layer)));
  EXPECT_TRUE(cap.containsTag("VectorTileData", "cannot read value"));

  // Indices point into the layer's shared tables.
  W::Layer named{5, 4, {W::Stack{1, W::kPoint, {W::Feature{{{{1, 1}}}, {{"name", "A"}, {"id", "5"}}},
                                                 W::Feature{{{{2, 2}}}, {{"id", "5"}, {"name", "B"}}}}}}};
  auto t = parse(W::encode(named));
  ASSERT_TRUE(t);
  // The second feature lists its pairs in reverse order and has "id" and "5" in common with the
  // first, so a mix-up of table indices would show here.
  EXPECT_EQ(std::get<std::string>(t->stackAt(0)->featureAt(1)->properties().at("name")), "B");
  EXPECT_EQ(std::get<uint32_t>(t->stackAt(0)->featureAt(1)->properties().at("id")), 5u);
}

TEST(VectorTileData, LayerIdAndVersionRefusal) {
  {
    LogCapture cap(true);
    EXPECT_FALSE(parse(kWorkedLayer, 7));
    // Asking for a layer other than the one in the bytes is an ordinary miss, not an error, so
    // nothing is logged.
    EXPECT_EQ(cap.count(), 0u);
  }
  for (uint8_t version : {5, 6, 255}) {
    LogCapture cap(true);
    std::vector<uint8_t> b = kWorkedLayer;
    b[4] = version;
    auto t = parse(b);
    ASSERT_TRUE(t);
    // An unsupported version still gives a tile, though an empty one: a non-null result is no
    // proof of content.
    EXPECT_EQ(t->stackCount(), 0u);
    EXPECT_TRUE(cap.containsTag("QEL", "[TileParser][LOAD_LAYER_HEADER:39] Wrong Data Format : " +
                                           std::to_string(version)));
  }
  TileLayerHeader h;
  std::vector<uint8_t> b = kWorkedLayer;
  b[4] = 5;
  TileByteReader r5(b.data(), b.size());
  LOAD_LAYER_HEADER(r5, h);
  EXPECT_EQ(h.version, 5);
  // The header keeps the version it read but reports no stacks, although the bytes at offset 9 say
  // 1, so there is nothing for a stack loop to read.
  EXPECT_EQ(h.stackCount, 0);
}

// Every proper prefix of a tile of each version is a logged drop of that tile.
TEST(VectorTileData, EveryTruncationIsALoggedDrop) {
  const W::Part ring{{0, 0}, {40, 0}, {40, 40}, {0, 40}, {0, 0}};
  for (uint8_t version : {0, 1, 2, 3, 4}) {
    W::Feature point{{{{5, 5}}}, {{"name", "P"}}};
    W::Feature line{{{{1, 1}, {9, 9}}, {{2, 2}, {3, 5}}}, {{"id", "1"}}, {0, 1, 2}};
    W::Feature poly{{ring}, {{"name", "Q"}}};
    poly.extra = "e";
    W::Layer layer{9, version, {W::Stack{1, W::kPoint, {point}}, W::Stack{2, W::kPolyline, {line}},
                                W::Stack{3, W::kPolygon, {poly}}}};
    const std::vector<uint8_t> full = W::encode(layer);
    // The whole layer must read first, or a mistake in the layer itself would pass for the effect
    // of the cut.
    ASSERT_TRUE(VectorTileData::parse(9, kTile, full.data(), full.size()));
    // Starts at length 0, where even the layer id is missing, and stops one byte short of the full
    // layer.
    for (size_t n = 0; n < full.size(); ++n) {
      LogCapture cap(true);
      std::vector<uint8_t> cut(full.begin(), full.begin() + std::ptrdiff_t(n));
      auto t = VectorTileData::parse(9, kTile, cut.data(), cut.size());
      EXPECT_FALSE(t) << "version " << int(version) << " length " << n;
      EXPECT_TRUE(cap.containsTag("VectorTileData", "parsing error: 9 13/6985/3172 cannot"))
          << "version " << int(version) << " length " << n;
      // The cut is met by a read, never by a record end checked ahead of it.
      EXPECT_FALSE(cap.containsTag("VectorTileData", "cannot set pos")) << "version " << int(version) << " length " << n;
    }
  }
  LogCapture cap(true);
  EXPECT_FALSE(VectorTileData::parse(5, kTile, nullptr, 0));
  EXPECT_TRUE(cap.containsTag("VectorTileData", "cannot read value"));
}

TEST(VectorTileData, InconsistentSizesAndCounts) {
  // Each row overstates one count or length in the worked layer. A second stack or feature would
  // start at 48, the end of the data, so its first read fails. Five points need 20 bytes from
  // offset 30, and a 7-byte property text would end at 49, so those skips fail. With part count 9
  // the sizes themselves still end at 46; it is the points they add up to that overrun.
  struct Case {
    const char* name;
    size_t offset;  // into the worked layer
    std::vector<uint8_t> bytes;
    const char* message;
  } cases[] = {
      {"stack count beyond the data", 9, {0x02, 0x00}, "cannot read value"},
      {"feature count beyond the data", 20, {0x02}, "cannot read value"},
      {"part count beyond the data", 26, {0x09}, "cannot skip"},
      {"part points beyond the data", 28, {0x05}, "cannot skip"},
      {"property length beyond the data", 40, {0x07}, "cannot skip"},
      {"index count beyond the data", 38, {0x01}, "cannot skip"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> b = kWorkedLayer;
    std::copy(c.bytes.begin(), c.bytes.end(), b.begin() + std::ptrdiff_t(c.offset));
    LogCapture cap(true);
    EXPECT_FALSE(parse(b)) << c.name;
    EXPECT_TRUE(cap.containsTag("VectorTileData", std::string("parsing error: 5 13/6985/3172 ") + c.message))
        << c.name << ": " << (cap.lines().empty() ? "" : cap.lines().back().text);
  }
}

// A record's byteSize only places the next record: an end that is never used
// does not matter, and one that is used fails where the reader moves or reads.
TEST(VectorTileData, RecordEndsPlaceTheNextRecordOnly) {
  // The matching values are 0x25 at 15 and 0x1A at 22. With one stack and one feature there is no
  // next record to place, so other ends change nothing and nothing is logged.
  struct Case {
    const char* name;
    size_t offset;
    uint8_t byte;
  } unused[] = {
      {"stack byteSize past the end", 15, 0x26},
      {"stack byteSize inside its own header", 15, 0x05},
      {"feature byteSize past the end", 22, 0x1B},
      {"feature byteSize inside its header", 22, 0x08},
      {"feature longer than its stack", 15, 0x24},
  };
  for (const Case& c : unused) {
    std::vector<uint8_t> b = kWorkedLayer;
    b[c.offset] = c.byte;
    LogCapture cap(true);
    auto tile = parse(b);
    ASSERT_TRUE(tile) << c.name;
    ASSERT_EQ(tile->stackCount(), 1u) << c.name;
    ASSERT_EQ(tile->stackAt(0)->featureCount(), 1u) << c.name;
    EXPECT_EQ(tile->stackAt(0)->featureAt(0)->points()[1], Vector2<float>(15, 17)) << c.name;
    EXPECT_EQ(cap.count(), 0u) << c.name;
  }

  // Two stacks: the first one's end places the second.
  const W::Layer two{5, 2, {W::Stack{1, W::kPoint, {W::Feature{{{{1, 2}}}}}},
                            W::Stack{2, W::kPoint, {W::Feature{{{{3, 4}}}}}}}};
  const std::vector<uint8_t> full = W::encode(two);
  // The first stack starts at 11, so a byteSize of size - 11 puts the next one exactly at the end:
  // moving there is allowed and the read then fails, while one byte more already fails the move.
  // Added to 11 in 32 bits, 0xFFFFFFFF would come to 10, a position inside the data, so the sum
  // must not wrap.
  struct Used {
    const char* name;
    uint32_t byteSize;
    const char* message;
  } used[] = {
      {"next stack past the bytes", uint32_t(full.size() - 11 + 1), "cannot set pos"},
      {"next stack at the very end", uint32_t(full.size() - 11), "cannot read value"},
      {"next stack far past the bytes", 0xFFFFFFFFu, "cannot set pos"},
  };
  for (const Used& c : used) {
    std::vector<uint8_t> b = full;
    for (int i = 0; i < 4; ++i) b[15 + i] = uint8_t(c.byteSize >> (8 * i));
    LogCapture cap(true);
    EXPECT_FALSE(parse(b)) << c.name;
    EXPECT_TRUE(cap.containsTag("VectorTileData", std::string("parsing error: 5 13/6985/3172 ") + c.message))
        << c.name;
  }
}

// Part sizes add up in 16 bits: a feature whose sizes pass 65,535 has no
// geometry, and the records after it still read.
TEST(VectorTileData, PartSizeSumWrapsAndLosesOnlyThatFeature) {
  const W::Part a{{1, 1}};
  const W::Part b{{2, 2}};
  const W::Part line{{10, 20}, {15, 17}};
  W::Layer layer{5, 2, {W::Stack{1, W::kPolyline, {W::Feature{{a, b}}, W::Feature{{line}, {{"name", "after"}}}}}}};
  std::vector<uint8_t> bytes = W::encode(layer);
  // The first feature's part sizes (1, 1) become (65535, 3): the same 2-point block.
  ASSERT_EQ(bytes[28], 1);
  ASSERT_EQ(bytes[30], 1);
  // Sizes are 16-bit little-endian: 65535 + 3 = 65538, which wraps to 2, the number of points
  // really stored. The step over the block therefore lands right and the second feature still
  // reads.
  bytes[28] = 0xFF, bytes[29] = 0xFF, bytes[30] = 3;
  LogCapture cap(true);
  auto tile = parse(bytes);
  ASSERT_TRUE(tile);
  EXPECT_EQ(cap.count(), 0u);
  const auto& s = tile->stackAt(0);
  ASSERT_EQ(s->featureCount(), 1u);
  EXPECT_EQ(std::get<std::string>(s->featureAt(0)->properties().at("name")), "after");
  EXPECT_EQ(s->featureAt(0)->points()[1], Vector2<float>(15, 17));
}

// Version 4 value tables: a cut on a string's length byte is a short number,
// a cut inside its bytes a short string.
TEST(VectorTileData, ValueTableCuts) {
  // The stack count is 0, so a failure can come from the tables alone. A string is a length byte
  // followed by its characters: {1, 'a'} ends where the second length byte is due, and {1, 'a', 3,
  // 'b'} has one character of three.
  const std::vector<uint8_t> head = {5, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0};  // keyCount 0, valueCount 3
  struct Case {
    std::vector<uint8_t> rest;
    const char* message;
  } cases[] = {
      {{1, 'a'}, "cannot read value"},
      {{}, "cannot read value"},
      {{1, 'a', 3, 'b'}, "cannot read string"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> b = head;
    b.insert(b.end(), c.rest.begin(), c.rest.end());
    LogCapture cap(true);
    EXPECT_FALSE(parse(b));
    EXPECT_TRUE(cap.containsTag("VectorTileData", std::string("parsing error: 5 13/6985/3172 ") + c.message))
        << c.rest.size();
  }
}

namespace {

// Everything a parsed feature or tile shows, as text, so that two parses compare whole.
std::string describe(const TileGeometry& g, uint8_t type) {
  std::ostringstream o;
  const TileBounds& b = g.bounds();
  o << " [" << b.minX << ' ' << b.minY << ' ' << b.maxX << ' ' << b.maxY << "]";
  for (const auto& p : g.points()) o << ' ' << p.x << ',' << p.y;
  // partSizes() throws for a point and triangleIndices() for a polyline, so the type decides what
  // may be asked.
  if (type != W::kPoint)
    for (const auto& r : g.partSizes()) o << " |" << r.first << '-' << r.last;
  if (type == W::kPolygon)
    for (uint16_t i : g.triangleIndices()) o << " t" << i;
  for (const auto& [key, value] : g.properties()) {
    o << ' ' << key << '=';
    std::visit(
        [&o](const auto& v) {
          // A value that is neither a number nor a string, such as a date, shows its key with
          // nothing after the "=".
          if constexpr (std::is_arithmetic_v<std::decay_t<decltype(v)>> ||
                        std::is_same_v<std::decay_t<decltype(v)>, std::string>)
            o << v;
        },
        value);
  }
  return o.str() + '\n';
}

std::string describe(const TileData& tile) {
  std::ostringstream o;
  for (size_t s = 0; s < tile.stackCount(); ++s) {
    const TileStack& stack = *tile.stackAt(s);
    o << "stack " << stack.stackCode() << ' ' << int(stack.geometryType()) << ' ' << stack.totalPointCount() << ' '
      << stack.totalIndexCount() << ' ' << stack.maxPointCount() << ' ' << stack.maxIndexCount() << '\n';
    for (size_t f = 0; f < stack.featureCount(); ++f) o << describe(*stack.featureAt(f), stack.geometryType());
  }
  return o.str();
}

// A layer of all three kinds, `count` features each, whose contents depend on seed;
// every fifth line and polygon has too few points and is dropped.
std::vector<uint8_t> mixedLayer(int count, int seed) {
  W::Layer layer{5, 2, {W::Stack{1, W::kPoint}, W::Stack{2, W::kPolyline}, W::Stack{3, W::kPolygon}}};
  for (int i = 0; i < count; ++i) {
    // r is 10 to 29, so the outer square is at least 20 wide and the hole, 5 to 9 from its corner,
    // lies inside it.
    const int x = (i * 37 + seed * 11) % 3000, y = (i * 53 + seed * 7) % 3000, r = 10 + (i + seed) % 20;
    const std::string name = "n" + std::to_string(seed) + "_" + std::to_string(i);
    layer.stacks[0].features.push_back(W::Feature{{{{x, y}}}, {{"name", name}, {"id", std::to_string(i)}}});
    W::Part line;
    // A multiple of 5 gives one point, too few for a line; the others give 3 to 8.
    for (int k = 0; k < (i % 5 ? 3 + (i + seed) % 6 : 1); ++k) line.push_back({x + k * 7, y + (k % 2) * r});
    layer.stacks[1].features.push_back(W::Feature{{line}, {{"grade", std::to_string(i % 9)}}});
    const W::Part outer{{x, y}, {x + 2 * r, y}, {x + 2 * r, y + 2 * r}, {x, y + 2 * r}, {x, y}};
    const W::Part hole{{x + 5, y + 5}, {x + 5, y + 9}, {x + 9, y + 9}, {x + 9, y + 5}, {x + 5, y + 5}};
    const W::Part tiny{{x, y}, {x + 1, y}, {x, y}};
    std::vector<W::Part> rings = i % 5 == 0 ? std::vector<W::Part>{tiny} : std::vector<W::Part>{outer};
    if (i % 3 == 0 && i % 5 != 0) rings.push_back(hole);
    layer.stacks[2].features.push_back(W::Feature{rings, {{"name", name}, {"angle", std::to_string(i % 4) + ".5"}}});
  }
  return W::encode(layer);
}

std::string parsedOnNewThread(const std::vector<uint8_t>& bytes) {
  std::string text;
  // A fresh thread has no buffers left from an earlier parse, so this text is the reference for
  // parses that do reuse them. The join must come before text is returned, as the thread writes to
  // it by reference.
  std::thread([&] { text = describe(*parse(bytes)); }).join();
  return text;
}

}  // namespace

TEST(VectorTileData, ParsesOnOneThreadShowOnlyTheirOwnTile) {
  // A thread parses larger and smaller tiles in turn, dropping each (its buffers
  // serve the next parse) or keeping one feature of it past the tile.
  const std::vector<uint8_t> tiles[] = {mixedLayer(600, 1), mixedLayer(400, 2), mixedLayer(500, 3), mixedLayer(30, 4)};
  std::vector<std::string> expected;
  for (const auto& t : tiles) expected.push_back(parsedOnNewThread(t));
  std::thread([&] {
    // The second round parses the largest tile straight after the 30-feature one, so data left
    // over in either direction would show.
    for (int round = 0; round < 2; ++round) {
      for (size_t i = 0; i < std::size(tiles); ++i) {
        auto tile = parse(tiles[i]);
        ASSERT_TRUE(tile);
        EXPECT_EQ(describe(*tile), expected[i]) << "tile " << i << " round " << round;
      }
      // A feature outlives its tile and is still whole after later parses.
      std::shared_ptr<TileGeometry> kept = parse(tiles[0])->stackAt(2)->featureAt(7);
      const std::string before = describe(*kept, W::kPolygon);
      for (const auto& t : tiles) EXPECT_TRUE(parse(t));
      EXPECT_EQ(describe(*kept, W::kPolygon), before);
    }
  }).join();
}

TEST(VectorTileData, TilesDroppedOnAnotherThreadAfterTheirParserEnded) {
  // Tiles go on other threads, while their parser reuses what they give back and
  // after it has ended: the buffers must neither be shared nor lost.
  const std::vector<uint8_t> tiles[] = {mixedLayer(300, 5), mixedLayer(200, 6)};
  const std::string expected[] = {parsedOnNewThread(tiles[0]), parsedOnNewThread(tiles[1])};
  std::mutex mutex;
  std::vector<std::shared_ptr<VectorTileData>> handed;
  bool done = false;
  std::thread dropper([&] {
    for (;;) {
      std::vector<std::shared_ptr<VectorTileData>> drop;
      {
        std::lock_guard<std::mutex> lock(mutex);
        // Swapping under the lock and working outside it keeps the parser from waiting while tiles
        // are described and freed.
        drop.swap(handed);
        // Both conditions are needed: done alone could leave handed tiles undescribed, and an
        // empty list alone may just mean the parser is slower.
        if (drop.empty() && done) return;
      }
      if (drop.empty()) std::this_thread::yield();
      for (const auto& t : drop) EXPECT_FALSE(describe(*t).empty());
    }
  });
  std::vector<std::shared_ptr<VectorTileData>> keptPastParser;
  std::thread([&] {
    for (int i = 0; i < 40; ++i) {
      auto tile = parse(tiles[i % 2]);
      ASSERT_TRUE(tile);
      EXPECT_EQ(describe(*tile), expected[i % 2]) << i;
      // Tiles 36 to 39 are held twice, so they outlive the parsing thread whatever the dropper
      // does. 36 is even, so entry i of this list still matches expected[i % 2].
      if (i >= 36) keptPastParser.push_back(tile);
      std::lock_guard<std::mutex> lock(mutex);
      handed.push_back(std::move(tile));
    }
  }).join();
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Set after the parsing thread has been joined, so no tile is handed over later.
    done = true;
  }
  dropper.join();
  for (size_t i = 0; i < keptPastParser.size(); ++i) EXPECT_EQ(describe(*keptPastParser[i]), expected[i % 2]);
}

// The polygons of a tile share one triangulation budget sized by the tile: a tile of
// many self-crossing rings takes no more steps than its size allows (past it each ring
// gets only the sweep, which finds its crossing), where each ring once had its own.
TEST(VectorTileData, SelfCrossingPolygonsShareTheTileBudget) {
  constexpr int kRings = 64, kPoints = 2000;
  std::mt19937 rng(17);
  std::uniform_int_distribution<int> coord(0, 4095);
  W::Stack stack{7, W::kPolygon, {}};
  for (int k = 0; k < kRings; ++k) {
    W::Part ring;
    for (int i = 0; i < kPoints; ++i) ring.push_back({coord(rng), coord(rng)});
    stack.features.push_back(W::Feature{{ring}});
  }
  const std::vector<uint8_t> bytes = W::encode(W::Layer{5, 2, {stack}});
  LogCapture log;
  // The counter runs per thread and includes earlier work, so the cost of this parse is a
  // difference, and the parse has to run on this same thread.
  const long long before = earcut_detail::stepsOnThisThread();
  auto tile = parse(bytes);
  const long long spent = earcut_detail::stepsOnThisThread() - before;
  ASSERT_TRUE(tile);
  // The allowance is the shared budget plus one sweep per ring, counted as 8 * n * log2(n) steps:
  // about 175,000 for 2000 points and about 11.2 million for 64 rings.
  EXPECT_LT(double(spent), double(TriangulationBudget::forBytes(bytes.size()).steps) +
                               kRings * 8.0 * kPoints * std::log2(double(kPoints)));
}
