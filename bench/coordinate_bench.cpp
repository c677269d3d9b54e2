// Coordinate conversions per second.
#include <benchmark/benchmark.h>

#include "base/coord/ConvertCoordinate.h"
#include "base/coord/CoordConverter.h"
#include "base/coord/DatumTransform.h"

namespace {

void BM_BesselToWgs84(benchmark::State& state) {
  double lon = 127.0, lat = 37.5, x = 0, y = 0;
  for (auto _ : state) {
    qel::besselToWgs84(&x, &y, lon, lat);
    benchmark::DoNotOptimize(x);
    // Gives each round a new input, so that no result can be reused; a million rounds move the
    // longitude by 1 degree.
    lon += 1e-6;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BesselToWgs84);

void BM_ConvertCoordinateWgs84ToWorld(benchmark::State& state) {
  double lon = 127.0, lat = 37.5, x = 0, y = 0;
  for (auto _ : state) {
    qel::convertCoordinate(0, 2, &x, &y, lon, lat);
    benchmark::DoNotOptimize(x);
    // Here the latitude moves instead, in smaller steps: a million rounds go from 37.5 to 37.6.
    lat += 1e-7;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ConvertCoordinateWgs84ToWorld);

void BM_CoordConverterToTransverseMercator(benchmark::State& state) {
  qel::CoordConverter cv;
  // The registration below runs this benchmark three times, with 2, 5 and 7 here. The systems are
  // set once before the loop, so the timing covers the conversions alone.
  cv.setSystems(1, 0, 0, static_cast<uint32_t>(state.range(0)));
  double lon = 127.0, lat = 37.5, x = 0, y = 0;
  for (auto _ : state) {
    cv.convert(&x, &y, lon, lat);
    benchmark::DoNotOptimize(x);
    lon += 1e-6;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CoordConverterToTransverseMercator)->Arg(2)->Arg(5)->Arg(7);

}  // namespace
