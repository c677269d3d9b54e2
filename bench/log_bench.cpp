// Cost of log calls that do not pass the active level or the switch.
#include <benchmark/benchmark.h>

#include "base/Log.h"

namespace {

void noopCallback(int, const char*, const char* text) { benchmark::DoNotOptimize(text); }

void BM_LogBelowActiveLevel(benchmark::State& state) {
  qel::logSetMaxLevel(0);
  int i = 0;
  for (auto _ : state) {
    qel::logPrint(3, "Bench", "value %d of %s", ++i, "text");
  }
}
BENCHMARK(BM_LogBelowActiveLevel);

void BM_LogWhileDisabled(benchmark::State& state) {
  qel::logSetEnabled(false);
  int i = 0;
  for (auto _ : state) {
    qel::logError("Bench", "value %d of %s", ++i, "text");
  }
  qel::logSetEnabled(true);
}
BENCHMARK(BM_LogWhileDisabled);

// For comparison: a message that passes and is formatted for a callback.
void BM_LogFormattedToCallback(benchmark::State& state) {
  qel::logSetCallback(&noopCallback);
  int i = 0;
  for (auto _ : state) {
    qel::logError("Bench", "value %d of %s", ++i, "text");
  }
  qel::logSetCallback(nullptr);
}
BENCHMARK(BM_LogFormattedToCallback);

}  // namespace
