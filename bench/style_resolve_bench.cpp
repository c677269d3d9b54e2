// Resolving the styles of the features of a dense tile through a stack style,
// with a cold feature style cache and with a warm one.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "MapEngine/MapViewEngine/QELStackStyle.h"
#include "MapEngine/MapViewEngine/StyleConfigurationParser.h"
#include "base/Log.h"

namespace {

// Parses a small style sheet and makes 4000 features once, then times looking up the style of each
// feature. Both benchmarks share this data and differ in where the feature style cache lives:
// inside the timed loop or outside it. The resolver is handed raw pointers to the stack style, the
// map style and the cache, so these have to outlive it.
struct Fixture {
  std::vector<std::unique_ptr<qel::MapStyle>> styles;
  std::vector<qel::PropertyMap> features;

  Fixture() {
    qel::logSetEnabled(false);
    std::string rules;
    for (int i = 0; i < 12; ++i) {
      if (i) rules += ",";
      rules += R"({"priority":)" + std::to_string(i) + R"(,"condition":"$grade == )" + std::to_string(i) +
               R"( and $type{road}","geometry":{"stroke-width":"3","stroke-dasharray":"4,2"},"label":{"font-size":"12"}})";
    }
    // The last rule has no condition. Feature 13 (grade 13, road) fits none of the twelve before
    // it, nor does feature 3, whose type is path.
    rules += R"(,{"geometry":{"stroke-width":"1"}})";
    // The keys "1" and "2" are the pair that findStackStyle(1, 2) asks for.
    qel::parseStyleConfig(R"([{"style":"day","type":"map","styles":{"1":{"2":[)" + rules + "]}}}]", styles);
    for (int i = 0; i < 4000; ++i) {
      features.push_back({{"grade", int32_t(i % 16)},
                          {"type", std::string(i % 3 ? "road" : "path")},
                          {"id", uint32_t(i)},
                          {"name", std::string("feature ") + std::to_string(i)}});
    }
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_ResolveColdCache(benchmark::State& state) {
  Fixture& f = fixture();
  const qel::StackStyle* stack = f.styles[0]->findStackStyle(1, 2);
  for (auto _ : state) {
    // A new cache per iteration keeps it cold; building and dropping it is timed too.
    qel::FeatureStyleCache cache;
    qel::QELStackStyle s(stack, f.styles[0].get(), &cache, 2.0f);
    for (const auto& props : f.features) benchmark::DoNotOptimize(s.getStyle(props));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(f.features.size()));
}
BENCHMARK(BM_ResolveColdCache);

void BM_ResolveWarmCache(benchmark::State& state) {
  Fixture& f = fixture();
  const qel::StackStyle* stack = f.styles[0]->findStackStyle(1, 2);
  qel::FeatureStyleCache cache;
  qel::QELStackStyle s(stack, f.styles[0].get(), &cache, 2.0f);
  // This untimed pass fills the cache before measuring starts.
  for (const auto& props : f.features) s.getStyle(props);
  for (auto _ : state) {
    for (const auto& props : f.features) benchmark::DoNotOptimize(s.getStyle(props));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(f.features.size()));
}
BENCHMARK(BM_ResolveWarmCache);

}  // namespace
