// The custom-layer table reader in MB/s: the whole layer build (points,
// properties and the per-stack R-trees) and the line splitter alone, beside a
// plain parser of the same file in the same program (fields split in place,
// the stack code and the two coordinates read, one small record per row).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "MapEngine/CSVParser/CsvNonTileData.h"
#include "MapEngine/CSVParser/CsvParser.h"

namespace {

using namespace qel;

constexpr double kCentreX = 14135678.0, kCentreY = 4518253.0;
constexpr int kRows = 50000;

// Rows like a charging-station layer: three stacks, two names, a grade and an icon.
const std::string& sampleTable() {
  static const std::string text = [] {
    std::string t = "stack\tgeometry\tname1\tname2\tgrade\tpoi_icon\n";
    std::mt19937 random(3);
    std::uniform_real_distribution<double> spread(-5000.0, 5000.0);
    for (int i = 0; i < kRows; ++i) {
      t += std::to_string(1 + i % 3) + "\tPOINT(" + std::to_string(kCentreX + spread(random)) + " " +
           std::to_string(kCentreY + spread(random)) + ")\t충전소 " + std::to_string(i) + "\tCharger " +
           std::to_string(i) + "\t" + std::to_string(i % 9) + "\tMAP_RESOURCE_DEFAULT:shop\n";
    }
    return t;
  }();
  return text;
}

const uint8_t* bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

void BM_CsvLayerParse(benchmark::State& state) {
  const std::string& text = sampleTable();
  for (auto _ : state) {
    auto data = parseCsvLayer(1, bytes(text), text.size());
    benchmark::DoNotOptimize(data);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CsvLayerParse)->Unit(benchmark::kMillisecond);

void BM_CsvSplitOnly(benchmark::State& state) {
  const std::string& text = sampleTable();
  for (auto _ : state) {
    CsvParser parser;
    benchmark::DoNotOptimize(parser.ParseBuffer(bytes(text), text.size()));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CsvSplitOnly)->Unit(benchmark::kMillisecond);

// Reference: what any reader of this file has to do at least.
struct PlainRow {
  int code;
  double x, y;
};

void BM_CsvPlainReference(benchmark::State& state) {
  const std::string& text = sampleTable();
  for (auto _ : state) {
    std::vector<PlainRow> rows;
    rows.reserve(kRows);
    const char* p = text.data();
    const char* const end = p + text.size();
    p = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p))) + 1;  // header
    while (p < end) {
      const char* eol = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
      if (!eol) eol = end;
      const std::string_view line(p, size_t(eol - p));
      const size_t tab1 = line.find('\t');
      const size_t tab2 = line.find('\t', tab1 + 1);
      PlainRow row;
      row.code = std::atoi(p);
      char* next = nullptr;
      row.x = std::strtod(p + line.find('(', tab1) + 1, &next);
      row.y = std::strtod(next, nullptr);
      if (tab2 != std::string_view::npos) rows.push_back(row);
      p = eol + 1;
    }
    benchmark::DoNotOptimize(rows.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CsvPlainReference)->Unit(benchmark::kMillisecond);

}  // namespace
