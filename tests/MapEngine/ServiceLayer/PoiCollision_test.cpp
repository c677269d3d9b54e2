// POI label collision through the screen grid against the plain rule over pairs:
// on random layouts with ties, touching boxes and boxes along shared edges, the
// same labels stay shown, element by element.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "MapEngine/MapViewEngine/STYLE_INFO.h"
#include "MapEngine/ServiceLayer/POIObjectData.h"
#include "MapEngine/ServiceLayer/ScreenRectGrid.h"
#include "MapEngine/ServiceLayer/ServiceLayerStackPOI.h"
#include "MapEngine/ServiceLayer/ServiceLayerTileData.h"

namespace qel::test {
namespace {

using ObjectList = std::vector<POIObjectData*>;

// The collision steps written as loops over pairs, the way the rule reads.
void collidePairwise(ObjectList& kept, const ObjectList& markers, const ObjectList& obstacles, bool full, float m) {
  std::stable_sort(kept.begin(), kept.end(), [full](const POIObjectData* a, const POIObjectData* b) {
    if (full && a->wasShown != b->wasShown) return a->wasShown > b->wasShown;
    if (a->grade != b->grade) return a->grade < b->grade;
    if (a->ownerKind != b->ownerKind) return a->ownerKind > b->ownerKind;
    return a->cameraDistance < b->cameraDistance;
  });
  for (size_t i = 0; i + 1 < kept.size(); ++i) {
    POIObjectData* a = kept[i];
    if (!a->isReady() || !a->isShown()) continue;
    for (size_t j = i + 1; j < kept.size(); ++j) {
      POIObjectData* b = kept[j];
      if (b->isShown() && boxesOverlap(a->getScreenRect(), b->getScreenRect(), m)) b->collide(*a, m);
    }
  }
  for (POIObjectData* object : kept) {
    if (!object->isShown()) continue;
    for (POIObjectData* marker : markers) {
      if (!marker || !marker->isShown()) continue;
      if (boxesOverlap(object->getScreenRect(), marker->getScreenRect(), 0.0f)) object->collide(*marker, 0.0f);
      if (!object->isShown()) break;
    }
  }
  for (POIObjectData* s : kept) {
    if (!s->isShown()) continue;
    for (POIObjectData* p : obstacles) {
      if (p == s || !p->isShown() || !boxesOverlap(s->getScreenRect(), p->getScreenRect(), m)) continue;
      POIObjectData* loser = s;
      POIObjectData* winner = p;
      if (full && (s->wasShown != 0) != (p->wasShown != 0)) {
        if (s->wasShown) std::swap(loser, winner);
      } else if (s->grade != p->grade) {
        if (p->grade > s->grade) std::swap(loser, winner);
      } else if (s->ownerKind != p->ownerKind) {
        if (p->ownerKind < s->ownerKind) std::swap(loser, winner);
      } else if (s->cameraDistance < p->cameraDistance) {
        std::swap(loser, winner);
      }
      loser->collide(*winner, m);
      if (!s->isShown()) break;
    }
  }
}

struct LayoutCase {
  uint32_t seed;
  int labels;
  int markers;
  int obstacles;
  int step;  // coordinates and sizes are multiples of this, so boxes touch and share edges
  bool fullPass;
  int shared = 0;  // kept objects also listed as markers and obstacles, and repeated obstacles
  bool wideKeys = false;  // grades and owner kinds over the whole integer range
  bool crowdedDistances = false;  // distances a few ulps apart, and one far off
};

// Two identical sets of labels, markers and obstacles from one seed.
struct Layout {
  std::vector<std::unique_ptr<POIObjectData>> owned;
  ObjectList kept, markers, obstacles;
};

// Styles that let an element skip the overlap test or keep the other element when
// one is hidden; null for most objects.
std::shared_ptr<const STYLE_INFO> randomStyle(std::mt19937& random) {
  std::uniform_int_distribution<int> pick(0, 15);
  const int bits = pick(random);
  if (bits == 0 || bits > 8) return nullptr;
  auto style = std::make_shared<STYLE_INFO>();
  style->iconSkipOverlapTest = bits == 1;
  style->labelSkipOverlapTest = bits == 2;
  style->iconOverlapFlag = bits == 3 || bits == 5 || bits == 7;
  style->labelOverlapFlag = bits == 4 || bits == 5 || bits == 8;
  style->iconSkipOverlapTest = style->iconSkipOverlapTest || bits == 6;
  style->labelSkipOverlapTest = style->labelSkipOverlapTest || bits == 6;
  return style;
}

POIObjectData* randomObject(std::mt19937& random, const LayoutCase& c, Layout& out) {
  std::uniform_int_distribution<int> mode(0, 2), cell(0, 1000 / c.step), size(1, 60 / c.step + 1);
  std::uniform_int_distribution<int> grade(-1, 4), coin(0, 9), distance(-1, 5);
  auto object = std::make_unique<POIObjectData>(nullptr, static_cast<uint32_t>(mode(random)));
  object->setStyle(randomStyle(random));
  const float x = float(cell(random) * c.step), y = float(cell(random) * c.step);
  const float w = float(size(random) * c.step), h = float(size(random) * c.step) / 2;
  object->screenRect = ScreenBounds{x, x + w, y + h, y};
  if (object->icon) {
    object->icon->bounds = ScreenBounds{x, x + w / 2, y + h, y};
    object->icon->fadingOut = coin(random) == 0 ? 1 : 0;
    object->icon->fade = coin(random) == 0 ? 0.0f : 1.0f;
  }
  if (object->label) {
    object->label->bounds = ScreenBounds{x + w / 2, x + w, y + h, y};
    object->label->fadingOut = coin(random) == 0 ? 1 : 0;
  }
  object->grade = grade(random);
  object->ownerKind = coin(random) < 2 ? 1 : 0;
  object->cameraDistance = float(distance(random));  // many ties
  if (object->cameraDistance == 0.0f && coin(random) < 5) object->cameraDistance = -0.0f;
  object->wasShown = coin(random) < 5 ? 1 : 0;
  object->ownerKind = coin(random) == 0 ? -1 : object->ownerKind;
  object->ready = coin(random) == 0 ? 0 : 1;
  if (c.wideKeys) {
    // A few values spread over the whole range, so that equal keys still occur.
    const int32_t spread[] = {std::numeric_limits<int32_t>::min(), -70000, -1, 0, 1, 65536,
                              std::numeric_limits<int32_t>::max()};
    std::uniform_int_distribution<int> pick(0, 6);
    object->grade = spread[pick(random)];
    object->ownerKind = spread[pick(random)];
  }
  if (c.crowdedDistances) {
    std::uniform_int_distribution<int> ulps(0, 4000);
    object->cameraDistance = out.owned.empty() ? 1e30f : 1.0f + float(ulps(random)) * 0x1p-23f;
  }
  POIObjectData* raw = object.get();
  out.owned.push_back(std::move(object));
  return raw;
}

Layout makeLayout(const LayoutCase& c) {
  Layout out;
  std::mt19937 random(c.seed);
  for (int i = 0; i < c.labels; ++i) out.kept.push_back(randomObject(random, c, out));
  for (int i = 0; i < c.markers; ++i) out.markers.push_back(randomObject(random, c, out));
  for (int i = 0; i < c.obstacles; ++i) out.obstacles.push_back(randomObject(random, c, out));
  if (c.shared > 0) {
    std::uniform_int_distribution<size_t> keptPick(0, out.kept.size() - 1), obstaclePick(0, out.obstacles.size() - 1);
    for (int i = 0; i < c.shared; ++i) {
      out.obstacles.push_back(out.kept[keptPick(random)]);
      out.obstacles.push_back(out.obstacles[obstaclePick(random)]);
      if (i % 4 == 0) out.markers.push_back(out.kept[keptPick(random)]);
    }
    out.markers.push_back(nullptr);
    std::shuffle(out.obstacles.begin(), out.obstacles.end(), random);
    std::shuffle(out.markers.begin(), out.markers.end(), random);
  }
  return out;
}

std::vector<std::pair<int, int>> fadingOut(const Layout& layout) {
  std::vector<std::pair<int, int>> states;
  for (const auto& object : layout.owned) {
    states.emplace_back(object->icon ? object->icon->fadingOut : -1, object->label ? object->label->fadingOut : -1);
  }
  return states;
}

TEST(PoiCollision, GridChoosesTheLabelsOfThePairwiseRule) {
  const LayoutCase cases[] = {
      {1, 300, 0, 0, 8, false},
      {2, 1500, 20, 0, 8, true},
      {3, 1500, 0, 300, 16, false},
      {4, 800, 50, 400, 4, true},
      {5, 2000, 5, 50, 1, false},
      {6, 40, 3, 3, 32, true},
      {7, 1200, 0, 0, 32, true},
      {8, 600, 10, 200, 8, true, 150},
      {9, 100, 4, 60, 16, false, 40},
      {10, 3000, 0, 100, 2, true},
      {11, 5000, 20, 200, 4, true},
      {12, 900, 10, 100, 8, true, 50, true},
      {13, 6000, 0, 50, 1, false, 0, true},
      {14, 1200, 5, 50, 4, true, 0, false, true},
      {15, 5000, 0, 20, 2, false, 30, false, true},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "seed " << c.seed);
    Layout viaGrid = makeLayout(c);
    Layout reference = makeLayout(c);
    ServiceLayerTileData tile(TileID(15, 0, 0));
    ServiceLayerStackPOI stack(&tile, false);
    stack.fullPass = c.fullPass ? 1 : 0;
    stack.collide(nullptr, viaGrid.kept, viaGrid.markers, viaGrid.obstacles);
    collidePairwise(reference.kept, reference.markers, reference.obstacles, c.fullPass, 0.0f);
    EXPECT_EQ(fadingOut(viaGrid), fadingOut(reference));
    // The same with the copies taken during the layout; copies of another list (here
    // the kept objects in reverse) are not used.
    Layout viaCopies = makeLayout(c);
    ServiceLayerStackPOI copyingStack(&tile, false);
    copyingStack.fullPass = stack.fullPass;
    copyingStack.beginCollisionCopies(viaCopies.kept.size());
    const bool reversed = c.seed % 2 == 1;
    if (reversed) std::reverse(viaCopies.kept.begin(), viaCopies.kept.end());
    for (POIObjectData* object : viaCopies.kept) copyingStack.copyForCollision(object);
    if (reversed) std::reverse(viaCopies.kept.begin(), viaCopies.kept.end());
    copyingStack.collide(nullptr, viaCopies.kept, viaCopies.markers, viaCopies.obstacles);
    EXPECT_EQ(fadingOut(viaCopies), fadingOut(reference)) << "copied during the layout";
    // The kept list is left in the rule's order.
    for (size_t i = 0; i < viaGrid.kept.size(); ++i) {
      EXPECT_EQ(viaGrid.kept[i]->screenRect.minX, reference.kept[i]->screenRect.minX) << i;
      EXPECT_EQ(viaGrid.kept[i]->grade, reference.kept[i]->grade) << i;
    }
    int hidden = 0;
    for (const auto& state : fadingOut(reference)) hidden += state.first == 1 || state.second == 1 ? 1 : 0;
    EXPECT_GT(hidden, 0) << "the layout has collisions";
  }
}

TEST(ScreenRectGrid, FindsEveryOverlapInIncreasingOrder) {
  // Boxes on a lattice of shared edges, some touching, some far out, one huge, one
  // not finite, and margins that reach across cells. The lattice lies at the origin
  // and, a second time, far from it at a fraction, where the float sums of its
  // edges round: boxes that share an edge there touch, overlap or miss by an ulp.
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (const auto& [margin, base] : {std::pair{0.0f, 0.0f}, std::pair{3.0f, 0.0f}, std::pair{40.0f, 0.0f},
                                     std::pair{0.0f, 100000.37f}, std::pair{3.0f, 100000.37f}}) {
    SCOPED_TRACE(testing::Message() << "margin " << margin << ", lattice at " << base);
    std::mt19937 random(11);
    std::uniform_int_distribution<int> at(0, 64), span(1, 6);
    std::vector<ScreenBounds> boxes;
    for (int i = 0; i < 600; ++i) {
      const float x = base + float(at(random) * 10), y = base + float(at(random) * 10);
      boxes.push_back(ScreenBounds{x, x + float(span(random) * 10), y + float(span(random) * 10), y});
    }
    boxes.push_back(ScreenBounds{-1e6f, 1e6f, 1e6f, -1e6f});
    boxes.push_back(ScreenBounds{5e8f, 5e8f + 10, 5e8f + 10, 5e8f});
    boxes.push_back(ScreenBounds{0, inf, 10, 0});
    boxes.push_back(ScreenBounds{-inf, 10, inf, 0});
    boxes.push_back(ScreenBounds{0, nan, 10, 0});
    boxes.push_back(ScreenBounds{0, 10, 10, nan});
    boxes.push_back(ScreenBounds{});  // empty: overlaps nothing
    // Inverted by less than the widest margin, and by more.
    boxes.push_back(ScreenBounds{120, 100, 130, 120});
    boxes.push_back(ScreenBounds{200, 150, 210, 200});
    // A pile of equal boxes, more than a cell lists in place.
    for (int i = 0; i < 40; ++i) boxes.push_back(ScreenBounds{300, 330, 320, 300});
    std::vector<uint8_t> eligible(boxes.size(), 1);
    ScreenRectGrid grid;
    grid.buildAll(boxes, eligible, margin);
    std::vector<uint32_t> found;
    for (size_t j = 0; j < boxes.size(); ++j) {
      // Every box, and (as the pair tests ask) only the ones before j.
      for (size_t limit : {boxes.size(), j}) {
        grid.find(boxes[j], limit, found);
        ASSERT_TRUE(std::is_sorted(found.begin(), found.end()));
        ASSERT_EQ(std::adjacent_find(found.begin(), found.end()), found.end());
        ASSERT_TRUE(found.empty() || found.back() < limit) << "box " << found.back() << " from limit " << limit;
        for (size_t i = 0; i < limit; ++i) {
          if (!boxesOverlap(boxes[i], boxes[j], margin)) continue;
          ASSERT_TRUE(std::binary_search(found.begin(), found.end(), static_cast<uint32_t>(i)))
              << "margin " << margin << ": box " << i << " overlaps box " << j << ", limit " << limit;
        }
      }
    }
    // The pair tests' way: each box looked up with its own cells, then inserted.
    ScreenRectGrid growing;
    growing.build(boxes, eligible, margin);
    for (size_t j = 0; j < boxes.size(); ++j) {
      std::vector<uint8_t> met(boxes.size(), 0);
      growing.lookAround(static_cast<uint32_t>(j), j, [&](uint32_t i, const ScreenBounds& box) {
        EXPECT_LT(i, j);
        EXPECT_EQ(box.minX, boxes[i].minX);
        met[i] = 1;
        return true;
      });
      for (size_t i = 0; i < j; ++i) {
        if (boxesOverlap(boxes[i], boxes[j], margin)) {
          ASSERT_TRUE(met[i]) << "box " << i << " overlaps box " << j;
        }
      }
      growing.insert(static_cast<uint32_t>(j));
    }
  }
}

}  // namespace
}  // namespace qel::test
