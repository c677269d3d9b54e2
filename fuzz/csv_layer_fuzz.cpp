// The custom-layer table reader on arbitrary bytes. Every point it keeps is
// finite, and a box query around one point finds that point (and only
// geometries of its stack).
#include <algorithm>
#include <cmath>

#include "FuzzSupport.h"
#include "MapEngine/CSVParser/CsvNonTileData.h"

QEL_FUZZ_QUIET_LOG()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so a read past the end is caught by the sanitizer.
  const std::vector<uint8_t> bytes(data, data + size);
  const std::shared_ptr<qel::CsvNonTileData> layer = qel::parseCsvLayer(7, bytes.data(), bytes.size());
  if (!layer) return 0;
  qel::fuzz::require(layer->getLayerId() == 7);
  for (size_t s = 0; s < layer->getStackCount(); ++s) {
    const std::shared_ptr<qel::NonTileStack> stack = layer->getStackAt(s);
    qel::fuzz::require(stack != nullptr);
    const size_t count = stack->getGeometryCount();
    for (size_t g = 0; g < count; ++g) {
      const std::shared_ptr<qel::NonTileGeometry> geometry = stack->getGeometryAt(g);
      qel::fuzz::require(geometry != nullptr && geometry->getPoints().size() == 1);
      const qel::Vector2<double>& p = geometry->getPoints()[0];
      qel::fuzz::require(std::isfinite(p.x) && std::isfinite(p.y));
      const std::vector<uint32_t> hits = stack->query({p.x, p.x, p.y, p.y});
      for (uint32_t hit : hits) qel::fuzz::require(hit < count);
      qel::fuzz::require(std::find(hits.begin(), hits.end(), uint32_t(g)) != hits.end());
    }
    qel::fuzz::require(stack->getGeometryAt(count) == nullptr);
  }
  return 0;
}
