// Labels rasterised per second on the "TextRender" thread, Latin and Hangul,
// with and without an outline. Each label is a fresh text so none is cached.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "MCL/parser/ConfigurationData.h"
#include "MCL/parser/ResourceConfiguration.h"
#include "MapEngine/Texture/TextCacheItem.h"
#include "MapEngine/Texture/TextObject.h"
#include "MapEngine/Texture/TextRenderer.h"
#include "MapEngine/Texture/TextStyle.h"

namespace {

// Times batches of labels from their creation to the last completion call. The benchmark thread
// builds a batch, posts it to the renderer and sleeps until a counter shared with the completion
// callbacks reaches zero. Each run creates its own renderer with a configuration naming a single
// font file, and destroys it at the end, so the next run can start with another font.
const char* kLatinFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* kHangulFont = "/usr/share/fonts/truetype/nanum/NanumGothic.ttf";

// The configuration holds one package with one font record; the other parts are passed as null.
std::shared_ptr<qel::ConfigurationData> fontConfiguration(const std::string& path) {
  auto package = std::make_shared<qel::ResourcePackage>("/tmp", 1, "FONTS", "fonts", "1", qel::kPackageData);
  auto record = std::make_unique<qel::ResourceItemRecord>();
  record->fullPath = path;
  record->code = "VRLFONT";
  package->addResource(std::make_shared<qel::ResourceItem>(std::move(record)));
  qel::ResourcePackageMap packages;
  packages["FONTS"] = package;
  return std::make_shared<qel::ConfigurationData>(1, qel::ConfigurationLoaderParams{}, nullptr,
                                                  std::make_shared<qel::ResourceConfiguration>(std::move(packages)),
                                                  nullptr, nullptr, nullptr, nullptr);
}

void renderLabels(benchmark::State& state, const char* fontPath, const std::vector<std::string>& words,
                  float strokeWidth) {
  // Checked before the renderer exists, so this early return has nothing to tear down.
  if (access(fontPath, R_OK) != 0) {
    state.SkipWithError("font not installed");
    return;
  }
  qel::TextRenderer* renderer = qel::TextRenderer::createInstance();
  renderer->initialize(fontConfiguration(fontPath));

  qel::TextStyle style;
  style.fontSize = 18;
  style.fontStyle = 1;
  style.fill = {20, 20, 20, 255};
  style.stroke = {255, 255, 255, 255};
  style.strokeOpacity = 1.0f;
  style.strokeWidth = strokeWidth;

  constexpr int kBatch = 64;
  std::mutex mutex;
  std::condition_variable done;
  // Guarded by mutex, since the callbacks count it down.
  int remaining = 0;
  // Lives outside the loop and keeps growing, so no text comes back in a later batch.
  uint64_t serial = 0;
  for (auto _ : state) {
    std::vector<std::shared_ptr<qel::TextObject>> batch;
    {
      // The count is set before anything is posted, so no completion can find the old zero. The
      // scope ends the lock, which the wait below takes again.
      std::lock_guard<std::mutex> lock(mutex);
      remaining = kBatch;
    }
    for (int i = 0; i < kBatch; ++i) {
      const std::string text = words[i % words.size()] + " " + std::to_string(serial++);
      // serial has already moved on here: the first label reads "Main Street 0" in the Latin run
      // and is created with 1.
      auto item = std::make_shared<qel::TextCacheItem>(serial, style, text, false);
      auto object = std::make_shared<qel::TextObject>(item, false);
      // The callback refers to locals of this function, so the function must not return before all
      // 64 have run. Notifying under the lock keeps the waiter from going on until the last
      // callback has finished with them.
      object->setCompletion([&]() {
        std::lock_guard<std::mutex> lock(mutex);
        if (--remaining == 0) done.notify_one();
      });
      batch.push_back(object);
    }
    for (auto& object : batch) renderer->post(object);
    std::unique_lock<std::mutex> lock(mutex);
    // The predicate also covers a batch that finished before the wait began.
    done.wait(lock, [&] { return remaining == 0; });
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  renderer->finalize();
  qel::TextRenderer::destroyInstance();
}

const std::vector<std::string> kLatinWords = {"Main Street", "Central Station", "City Hall", "Riverside Park"};
const std::vector<std::string> kHangulWords = {"\xEC\x84\x9C\xEC\x9A\xB8\xEC\x97\xAD",  // three syllables
                                               "\xEA\xB0\x95\xEB\x82\xA8\xEB\x8C\x80\xEB\xA1\x9C",
                                               "\xEC\x8B\x9C\xEC\xB2\xAD", "\xED\x95\x9C\xEA\xB0\x95"};

void BM_LatinLabels(benchmark::State& state) { renderLabels(state, kLatinFont, kLatinWords, 0.0f); }
void BM_LatinLabelsOutlined(benchmark::State& state) { renderLabels(state, kLatinFont, kLatinWords, 2.0f); }
void BM_HangulLabels(benchmark::State& state) { renderLabels(state, kHangulFont, kHangulWords, 0.0f); }
void BM_HangulLabelsOutlined(benchmark::State& state) { renderLabels(state, kHangulFont, kHangulWords, 2.0f); }

// Wall time is used because the benchmark thread mostly sleeps here, and its own CPU time would
// leave out the rendering.
BENCHMARK(BM_LatinLabels)->UseRealTime();
BENCHMARK(BM_LatinLabelsOutlined)->UseRealTime();
BENCHMARK(BM_HangulLabels)->UseRealTime();
BENCHMARK(BM_HangulLabelsOutlined)->UseRealTime();

}  // namespace
