// The grid of placed label boxes against the plain rule it replaces: every
// new box tested against every placed box in placing order.
#include "MapEngine/Marker/ScreenBoxGrid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace qel {
namespace {

// Touching edges count, as the label placement tests.
bool touches(const ScreenBounds& a, const ScreenBounds& b) {
  return std::min(a.maxX, b.maxX) - std::max(a.minX, b.minX) >= 0.0f &&
         std::min(a.maxY, b.maxY) - std::max(a.minY, b.minY) >= 0.0f;
}

struct Layout {
  unsigned seed;
  int count;
  float width, height;
  float step;  // corners lie on multiples of it: 16 puts many on cell borders
  bool odd;    // adds boxes beyond the view, inverted, infinite and NaN ones
};

std::vector<ScreenBounds> randomBoxes(const Layout& l) {
  std::mt19937 random(l.seed);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  auto snap = [&](float v) { return l.step > 0.0f ? std::round(v / l.step) * l.step : v; };
  std::vector<ScreenBounds> boxes;
  for (int i = 0; i < l.count; ++i) {
    const float w = snap(4.0f + unit(random) * 60.0f), h = snap(4.0f + unit(random) * 30.0f);
    const float x = snap(unit(random) * (l.width + 80.0f) - 40.0f), y = snap(unit(random) * (l.height + 80.0f) - 40.0f);
    ScreenBounds b{x, x + w, y + h, y};
    if (!boxes.empty() && random() % 8 == 0) b = boxes[random() % boxes.size()];  // a tie
    if (!boxes.empty() && random() % 8 == 1) {                                    // touching one edge
      const ScreenBounds& o = boxes[random() % boxes.size()];
      b = ScreenBounds{o.maxX, o.maxX + w, o.maxY, o.minY};
    }
    if (l.odd) {
      switch (random() % 24) {
        case 0:
          b = ScreenBounds{x, x - w, y + h, y};
          break;  // inverted
        case 1:
          b = ScreenBounds{-1e30f, 1e30f, y + h, y};
          break;  // across every column
        case 2:
          b = ScreenBounds{x, std::numeric_limits<float>::infinity(), y + h, y};
          break;
        case 3:
          b = ScreenBounds{std::nanf(""), x + w, y + h, y};
          break;
        case 4:
          b = ScreenBounds{l.width + 500.0f, l.width + 520.0f, -300.0f, -320.0f};
          break;
        case 5:
          b = ScreenBounds();
          break;  // the empty box
        default:
          break;
      }
    }
    boxes.push_back(b);
  }
  return boxes;
}

// For each box in turn, the placed boxes it touches in placing order; `near`
// also places the box when it touches none, and every third box whatever it touches.
template <typename Near>
std::vector<std::vector<size_t>> place(const std::vector<ScreenBounds>& boxes, Near near) {
  std::vector<std::vector<size_t>> hits;
  for (const ScreenBounds& box : boxes) hits.push_back(near(box));
  return hits;
}

class ScreenBoxGridTest : public ::testing::TestWithParam<Layout> {};

TEST_P(ScreenBoxGridTest, VisitsTheBoxesThePairwiseRuleMeetsInTheSameOrder) {
  const Layout& l = GetParam();
  const std::vector<ScreenBounds> boxes = randomBoxes(l);

  std::vector<ScreenBounds> plain;
  const auto expected = place(boxes, [&](const ScreenBounds& box) {
    std::vector<size_t> met;
    for (size_t j = 0; j < plain.size(); ++j)
      if (touches(box, plain[j])) met.push_back(j);
    if (met.empty() || plain.size() % 3 == 0) plain.push_back(box);
    return met;
  });

  ScreenBoxGrid grid;
  // A grid left over from a frame of another size and count is reset first.
  grid.reset(64.0f, 64.0f, 3);
  grid.add(ScreenBounds{0.0f, 10.0f, 10.0f, 0.0f});
  grid.reset(l.width, l.height, static_cast<size_t>(l.count));
  size_t added = 0;
  const auto actual = place(boxes, [&](const ScreenBounds& box) {
    std::vector<size_t> met;
    grid.forEachNear(box, [&](size_t j, const ScreenBounds& r) {
      EXPECT_LT(j, grid.size());
      if (touches(box, r)) met.push_back(j);
      return true;
    });
    if (met.empty() || added % 3 == 0) {
      grid.add(box);
      ++added;
    }
    return met;
  });

  ASSERT_EQ(expected.size(), actual.size());
  size_t overlaps = 0;
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(expected[i], actual[i]) << "box " << i;
    overlaps += expected[i].size();
  }
  EXPECT_GT(overlaps, 0u) << "the layout should make boxes meet";
  ASSERT_EQ(grid.size(), plain.size());
}

TEST_P(ScreenBoxGridTest, StopsAtTheFirstBoxTheVisitRefuses) {
  const Layout& l = GetParam();
  const std::vector<ScreenBounds> boxes = randomBoxes(l);
  ScreenBoxGrid grid;
  grid.reset(l.width, l.height, boxes.size());
  for (size_t i = 0; i < boxes.size(); ++i) {
    // The first earlier box it touches, by the plain rule and by the grid.
    size_t plainFirst = i;
    for (size_t j = 0; j < i && plainFirst == i; ++j)
      if (touches(boxes[i], boxes[j])) plainFirst = j;
    size_t gridFirst = i;
    grid.forEachNear(boxes[i], [&](size_t j, const ScreenBounds& r) {
      if (!touches(boxes[i], r)) return true;
      gridFirst = j;
      return false;
    });
    EXPECT_EQ(plainFirst, gridFirst) << "box " << i;
    grid.add(boxes[i]);
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, ScreenBoxGridTest,
                         ::testing::Values(Layout{1, 400, 512, 512, 0, false}, Layout{2, 2000, 512, 512, 16, false},
                                           Layout{3, 3000, 1080, 1920, 16, false}, Layout{4, 60, 300, 200, 8, false},
                                           Layout{5, 1500, 512, 512, 16, true}, Layout{6, 800, 0, 0, 0, true},
                                           Layout{7, 500, 700, 90, 32, true}));

}  // namespace
}  // namespace qel
