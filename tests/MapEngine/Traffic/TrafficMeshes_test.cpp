/*
 * Checks how traffic links become coloured strip meshes, from joining raw pieces to deciding when
 * a rebuild is due. Pieces go into a LinkLineGroup, the groups hang on a TrafficObjectData, and
 * polygonize turns object, data, filter, width and colours into a mesh list held by the job.
 * commitPolygonizedLine then moves that list into the object and notes the data time, filter id
 * and width it was built with. Those notes are what needsRebuild and meshesTooFarOff compare
 * against, so the last test sets them by hand and needs no geometry.
 */
#include <gtest/gtest.h>

#include <set>

#include "MapEngine/Traffic/KrvLinkUnmatchFilter.h"
#include "MapEngine/Traffic/LinkLineGroup.h"
#include "MapEngine/Traffic/PolygonizedTrafficLine.h"
#include "MapEngine/Traffic/TrafficData.h"
#include "MapEngine/Traffic/TrafficObjectData.h"

namespace qel {
namespace {

using V = Vector2<float>;

std::vector<std::vector<V>> linesOf(const LinkLineGroup& g) { return {g.lines.begin(), g.lines.end()}; }

// Exact comparison of coordinates is fine here, as joining copies points and computes none. A
// shared end point appears once in the joined line: {a, b} and {b, c} give three points, not four.
TEST(LinkLineGroup, JoinsPiecesWhoseEndsMeet) {
  const V a{0, 0}, b{10, 0}, c{20, 0}, d{30, 0}, m{5, 5};
  struct Case {
    const char* name;
    std::vector<std::vector<V>> pieces;
    std::vector<std::vector<V>> expected;
  };
  // In the bridge case the first two pieces share no point and stay two lines until {b, m, c}
  // meets the end of one and the start of the other. In the middle case b lies inside {a, b, c},
  // and only ends are matched. A piece of one point adds no line.
  const Case cases[] = {
      {"tail in front", {{a, b}, {c, a}}, {{c, a, b}}},
      {"head behind", {{a, b}, {b, c}}, {{a, b, c}}},
      {"bridge of two", {{a, b}, {c, d}, {b, m, c}}, {{a, b, m, c, d}}},
      {"touching in the middle stays apart", {{a, b, c}, {b, d}}, {{a, b, c}, {b, d}}},
      {"short piece ignored", {{a}, {a, b}}, {{a, b}}},
  };
  for (const Case& c : cases) {
    LinkLineGroup group(1);
    // The order of the pieces matters, since each one is matched against the lines gathered so
    // far.
    for (const auto& piece : c.pieces) group.addLine(piece.data(), static_cast<uint16_t>(piece.size()));
    auto got = linesOf(group);
    ASSERT_EQ(got.size(), c.expected.size()) << c.name;
    for (size_t i = 0; i < got.size(); ++i) {
      ASSERT_EQ(got[i].size(), c.expected[i].size()) << c.name;
      for (size_t k = 0; k < got[i].size(); ++k) {
        EXPECT_EQ(got[i][k].x, c.expected[i][k].x) << c.name;
        EXPECT_EQ(got[i][k].y, c.expected[i][k].y) << c.name;
      }
    }
  }
}

// The four red values differ, so red alone tells which colour a vertex got.
const TrafficColours kColours{Color<unsigned char>{1, 1, 1, 255}, Color<unsigned char>{2, 2, 2, 255},
                              Color<unsigned char>{3, 3, 3, 255}, Color<unsigned char>{4, 4, 4, 255}};

// Runs one job synchronously and returns it with its meshes still in result; nothing is committed
// to the owner. The filter may be null, which leaves all links in.
std::shared_ptr<PolygonizedTrafficLine> buildFor(std::shared_ptr<TrafficObjectData> owner,
                                                  std::shared_ptr<TrafficData> data,
                                                  std::shared_ptr<KrvLinkFilter> filter = nullptr) {
  auto line = std::make_shared<PolygonizedTrafficLine>();
  line->width = 2.0f;
  line->owner = std::move(owner);
  line->trafficData = std::move(data);
  line->filter = std::move(filter);
  line->colours = std::make_shared<const TrafficColours>(kColours);
  EXPECT_TRUE(polygonize(line));
  return line;
}

// Gathers the red values in use and checks on the way that each vertex has its own colour entry.
std::set<unsigned char> coloursOf(const TrafficMeshList& meshes) {
  std::set<unsigned char> seen;
  for (const auto& mesh : meshes) {
    EXPECT_EQ(mesh->colourCount, mesh->vertexCount);
    for (uint16_t i = 0; i < mesh->colourCount; ++i) seen.insert(mesh->colours[i].r);
  }
  return seen;
}

TEST(Polygonize, ColoursByCongestionCodeAndFilter) {
  auto object = std::make_shared<TrafficObjectData>(1.0);
  for (uint32_t link : {7u, 8u, 9u}) {
    object->lineGroups.push_back(std::make_unique<LinkLineGroup>(link));
    const V piece[] = {{0, float(link) * 10}, {100, float(link) * 10}};
    object->lineGroups.back()->addLine(piece, 2);
  }
  // Time 10 is arbitrary here, as polygonize is called directly and the rebuild rule is not asked.
  auto data = std::make_shared<TrafficData>(10, "h");
  data->congestion = {{7, 3}, {9, 255}};  // 8 has no data
  auto line = buildFor(object, data);
  ASSERT_TRUE(line->result);
  ASSERT_EQ(line->result->size(), 1u);
  // Link 7 has code 3 and takes the fourth colour, red 4. Code 255 on link 9 falls back to the
  // first, red 1, as does a link without an entry.
  EXPECT_EQ(coloursOf(*line->result), (std::set<unsigned char>{4, 1}));

  // The second strip starts with the first one's last index and its own first.
  const TrafficMesh& mesh = *line->result->front();
  // Three equal strips of n indices are joined by two pairs of extra indices, so the count is 3n +
  // 4; a count of 76 would give n = 24. The repeated indices form triangles without area, which
  // keeps the strips visually apart within one draw.
  const uint16_t perPiece = static_cast<uint16_t>((mesh.indexCount - 4) / 3);
  EXPECT_EQ(mesh.indices[perPiece], mesh.indices[perPiece - 1]);
  EXPECT_EQ(mesh.indices[perPiece + 1], mesh.indices[perPiece + 2]);
  for (uint16_t i = 0; i < mesh.indexCount; ++i) EXPECT_LT(mesh.indices[i], mesh.vertexCount);

  // The set names the links to leave out: without link 7 its red 4 is gone. The same object can be
  // polygonized again because its line groups stay in place.
  auto filtered = buildFor(object, data, std::make_shared<KrvLinkUnmatchFilter>(std::set<int>{7}));
  EXPECT_EQ(coloursOf(*filtered->result), (std::set<unsigned char>{1}));
  auto none = buildFor(object, data, std::make_shared<KrvLinkUnmatchFilter>(std::set<int>{7, 8, 9}));
  // With all links filtered the job still succeeds and holds an empty list, which differs from
  // having no result.
  EXPECT_TRUE(none->result->empty());

  // A job without owner and data is refused.
  EXPECT_FALSE(polygonize(std::make_shared<PolygonizedTrafficLine>()));
}

TEST(Polygonize, PacksStripsIntoMeshesOfAtMost6553Indices) {
  auto object = std::make_shared<TrafficObjectData>(1.0);
  object->lineGroups.push_back(std::make_unique<LinkLineGroup>(1));
  // Many separate zig-zag polylines, then one long one that needs a mesh of its own.
  for (int p = 0; p < 60; ++p) {
    std::vector<V> zig;
    // The polylines lie 100 apart in y, so no ends meet and addLine keeps all 60 separate. The
    // zig-zag turns by a right angle at each inner point, which adds join vertices and fills the
    // meshes faster.
    for (int i = 0; i < 40; ++i) zig.push_back(V{float(i * 10), float(p * 100 + (i % 2) * 10)});
    object->lineGroups.back()->addLine(zig.data(), static_cast<uint16_t>(zig.size()));
  }
  std::vector<V> longOne;
  for (int i = 0; i < 3000; ++i) longOne.push_back(V{float(i * 10), float(-1000 + (i % 2) * 10)});
  object->lineGroups.back()->addLine(longOne.data(), static_cast<uint16_t>(longOne.size()));
  auto line = buildFor(object, std::make_shared<TrafficData>(1, "h"));
  // The short lines need at least two meshes and the long one takes another.
  ASSERT_GE(line->result->size(), 3u);
  size_t bigOnes = 0;
  for (const auto& mesh : *line->result) {
    for (uint16_t i = 0; i < mesh->indexCount; ++i) ASSERT_LT(mesh->indices[i], mesh->vertexCount);
    // A strip is not split across meshes, so one that is too long by itself goes over the limit.
    if (mesh->indexCount > PolygonizedTrafficLine::kMaxMeshIndices) {
      ++bigOnes;  // only the single long piece may exceed the limit
    }
  }
  EXPECT_EQ(bigOnes, 1u);
  EXPECT_EQ(coloursOf(*line->result), (std::set<unsigned char>{1}));
}

TEST(TrafficObjectData, CommitTakesTheMeshes) {
  auto object = std::make_shared<TrafficObjectData>(1.0);
  object->lineGroups.push_back(std::make_unique<LinkLineGroup>(3));
  const V piece[] = {{0, 0}, {50, 0}};
  object->lineGroups.back()->addLine(piece, 2);
  auto data = std::make_shared<TrafficData>(42, "h");
  // An empty set filters nothing out but still has an id, so the commit can be checked for storing
  // it.
  auto filter = std::make_shared<KrvLinkUnmatchFilter>(std::set<int>{});
  // Set by hand, since buildFor does not touch the state.
  object->state = TrafficObjectData::kBuilding;
  auto line = buildFor(object, data, filter);
  commitPolygonizedLine(line);
  EXPECT_EQ(object->state, TrafficObjectData::kBuilt);
  ASSERT_TRUE(object->meshes);
  EXPECT_EQ(object->meshes->size(), 1u);
  EXPECT_EQ(object->builtDataTime, 42u);
  EXPECT_EQ(object->builtFilterId, filter->filterId);
  EXPECT_EQ(object->builtWidth, 2.0f);
  // The list was moved, not copied, so the job no longer holds it.
  EXPECT_FALSE(line->result);
  object->clearMeshes();
  EXPECT_FALSE(object->meshes);
  // Clearing leaves the state at kBuilt; the missing list alone makes the next needsRebuild return
  // true.
  EXPECT_EQ(object->state, TrafficObjectData::kBuilt);
}

TEST(TrafficObjectData, RebuildRule) {
  TrafficObjectData object(1.0);
  EXPECT_TRUE(object.needsRebuild(0, 0, 1.0f));  // never built
  object.state = TrafficObjectData::kBuilt;
  object.meshes = std::make_unique<TrafficMeshList>();
  object.builtDataTime = 100;
  object.builtFilterId = 3;
  object.builtWidth = 10.0f;
  // Each row changes one input against the build notes 100, 3 and 10. Only newer data counts,
  // filter id 0 stands for no filter, and a width step of 0.01 is tolerated while 0.05 is not.
  const struct {
    const char* name;
    uint64_t dataTime;
    int filterId;
    float width;
    bool rebuild;
  } cases[] = {
      {"unchanged", 100, 3, 10.0f, false},
      {"newer data", 101, 3, 10.0f, true},
      {"older data", 99, 3, 10.0f, false},
      {"other filter", 100, 4, 10.0f, true},
      {"filter removed", 100, 0, 10.0f, true},
      {"small zoom step", 100, 3, 10.01f, false},
      {"width change", 100, 3, 10.05f, true},
  };
  for (const auto& c : cases) EXPECT_EQ(object.needsRebuild(c.dataTime, c.filterId, c.width), c.rebuild) << c.name;
  object.clearMeshes();  // hidden: built again at the next draw
  EXPECT_TRUE(object.needsRebuild(100, 3, 10.0f));

  // While a job runs no second one starts; meshes 2.5 times off are not shown, 1.9 times are.
  object.meshes = std::make_unique<TrafficMeshList>();
  object.state = TrafficObjectData::kBuilding;
  // Data, filter and width all differ here, yet the running job blocks another.
  EXPECT_FALSE(object.needsRebuild(200, 9, 30.0f));
  EXPECT_FALSE(object.meshesTooFarOff(19.0f));
  EXPECT_TRUE(object.meshesTooFarOff(25.0f));
  // The ratio counts both ways: 10 / 4 is 2.5, just as 25 / 10 is.
  EXPECT_TRUE(object.meshesTooFarOff(4.0f));
  object.state = TrafficObjectData::kBuilt;
  // The distance check applies only during a build; a built object keeps showing its meshes at the
  // same 2.5 ratio.
  EXPECT_FALSE(object.meshesTooFarOff(25.0f));
}

}  // namespace
}  // namespace qel
