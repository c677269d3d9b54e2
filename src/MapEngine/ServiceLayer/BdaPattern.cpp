/*
 * Gives the patterns of a resource package cells in a power-of-two grid and finds a cell's index
 * by icon name. ensureLoaded() has to run first, since it fills the grid size, cell origins and
 * name table that the look-ups read. The grid has one cell more than the package has resources,
 * and that last index answers for names that aren't found.
 */
#include "MapEngine/ServiceLayer/BdaPattern.h"

#include <cmath>

#include "MCL/parser/ConfigurationData.h"
#include "MCL/parser/ResourceConfiguration.h"
#include "MCL/parser/ResourceItem.h"
#include "MCL/parser/ResourcePackage.h"
#include "MapEngine/MapViewEngine/QELStyleCache.h"
#include "MapEngine/MapViewEngine/STYLE_INFO.h"
#include "base/Log.h"

namespace qel {

namespace {

const char* const kSourcePath = "src/MapEngine/ServiceLayer/BdaPattern";

// The smallest power of two at or above value (value at least 1).
int64_t powerOfTwoAtLeast(int64_t value) {
  int64_t p = 1;
  while (p < value) p <<= 1;
  return p;
}

}  // namespace

// Worked in integers: in floats, counts from 2^24 + 1 on round down and the grid
// held fewer cells than patterns.
void patternGridSize(int32_t count, int32_t& columns, int32_t& rows) {
  if (count <= 1) {
    columns = rows = 1;
    return;
  }
  // For 6 cells, c stops at 4, as 2 * 2 is too few, and 4 columns then need 2 rows. 64 bits keep c
  // * c from overflowing at large counts.
  int64_t c = 1;
  while (c * c < count) c <<= 1;
  columns = static_cast<int32_t>(c);
  rows = static_cast<int32_t>(powerOfTwoAtLeast((count + c - 1) / c));
}

BdaPattern::BdaPattern(std::shared_ptr<ConfigurationData> config, std::shared_ptr<QELStyleCache> styles)
    : configuration(std::move(config)), styleCache(std::move(styles)) {}

void BdaPattern::ensureLoaded() {
  if (loaded) return;
  // Set before the work, so a missing or empty package isn't looked for again; the result then
  // stays one cell at the origin.
  loaded = 1;
  count = 1;
  columns = rows = 1;
  std::shared_ptr<ResourcePackage> package;
  if (configuration && styleCache) {
    if (auto resources = configuration->getResourceConfiguration())
      package = resources->findPackage(styleCache->getCopycatStyle().patternPackageCode);
  }
  const size_t items = package ? package->getResources().size() : 0;
  if (items == 0) {
    cells.assign(1, Vector2<float>(0.0f, 0.0f));
    names.clear();
    return;
  }
  count = static_cast<int32_t>(items) + 1;
  patternGridSize(count, columns, rows);
  cells.clear();
  cells.reserve(count);
  // With 5 resources the grid is 4 by 2, and the last cell, 5, starts at (0.25, 0.5).
  for (int32_t i = 0; i < count; ++i) {
    cells.emplace_back(static_cast<float>(i % columns) / static_cast<float>(columns),
                       static_cast<float>(i / columns) / static_cast<float>(rows));
  }
  const auto& list = package->getResources();
  for (size_t i = 0; i < list.size(); ++i) {
    // A null resource still uses up its index, which keeps names in step with the cells.
    if (list[i]) names.emplace(list[i]->getCode(), static_cast<int32_t>(i));  // the first of equal names wins
  }
}

// With no names loaded or no style the answer is 0, the first cell.
int32_t BdaPattern::GetBdaPatternIndex(const STYLE_INFO* style) const {
  if (names.empty() || style == nullptr) return 0;
  auto it = names.find(style->iconName);
  if (count < 1) logAssertion(kSourcePath, "GetBdaPatternIndex", 63);
  return it != names.end() ? it->second : count - 1;
}

// Both points share u, while v runs from 0 up to patternUp().
std::pair<Vector2<float>, Vector2<float>> BdaPattern::patternCoords(int32_t floors, double distance,
                                                                    double height) const {
  const float u = patternAcross(distance);
  return {Vector2<float>(u, 0.0f), Vector2<float>(u, patternUp(floors, height))};
}

Vector2<float> BdaPattern::cellAt(int32_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= cells.size()) return Vector2<float>(0.0f, 0.0f);
  return cells[index];
}

}  // namespace qel
