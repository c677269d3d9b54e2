// Throughput of DelayedMessageQueue posts and takes.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "base/DelayedMessageQueue.h"

namespace {

// One thread posting and taking in turn: the cost of the pooled path.
void BM_PostTakeSingleThread(benchmark::State& state) {
  qel::DelayedMessageQueue queue;
  for (auto _ : state) {
    // Each message is taken before the next is posted, so the queue holds at most one here.
    queue.postDelayed(1, 0, 0, 0);
    qel::DelayedMessage* m = queue.take();
    benchmark::DoNotOptimize(m);
    // The message goes back to the queue once it has been read; m must not be used after this.
    queue.recycle(m);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PostTakeSingleThread);

// range(0) producer threads post a batch each while this thread takes them all.
void BM_PostTakeProducers(benchmark::State& state) {
  const int producers = static_cast<int>(state.range(0));
  constexpr int kPerProducer = 20000;
  qel::DelayedMessageQueue queue;
  for (auto _ : state) {
    // Threads start and are joined within the timed pass, so their start-up is part of the result.
    // The 20,000 posts per producer spread that cost.
    std::vector<std::thread> threads;
    threads.reserve(producers);
    for (int p = 0; p < producers; ++p) {
      threads.emplace_back([&queue, p] {
        for (int i = 0; i < kPerProducer; ++i) queue.postDelayed(p, i, 0, 0);
      });
    }
    // Takes exactly as many messages as the producers post, for example 4 x 20,000 = 80,000, so
    // the pass ends with nothing left over for the next one.
    for (int n = 0; n < producers * kPerProducer; ++n) {
      qel::DelayedMessage* m = queue.take();
      benchmark::DoNotOptimize(m);
      queue.recycle(m);
    }
    for (auto& t : threads) t.join();
  }
  state.SetItemsProcessed(state.iterations() * producers * kPerProducer);
}
// Wall time is used because the producers work on other threads, which the CPU time of the
// benchmark thread would not include.
BENCHMARK(BM_PostTakeProducers)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reference: the same hand-over through a bare mutex, deque and condition variable.
void BM_MutexDequeReference(benchmark::State& state) {
  const int producers = static_cast<int>(state.range(0));
  constexpr int kPerProducer = 20000;
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<int> items;
  for (auto _ : state) {
    std::vector<std::thread> threads;
    threads.reserve(producers);
    for (int p = 0; p < producers; ++p) {
      threads.emplace_back([&] {
        for (int i = 0; i < kPerProducer; ++i) {
          {
            // The inner scope releases the lock before notify_one, so the woken consumer does not
            // run straight into a held mutex.
            std::lock_guard<std::mutex> lock(mutex);
            items.push_back(i);
          }
          ready.notify_one();
        }
      });
    }
    for (int n = 0; n < producers * kPerProducer; ++n) {
      std::unique_lock<std::mutex> lock(mutex);
      // The predicate covers spurious wake-ups and items pushed before the wait began, whose
      // notification nobody was waiting for.
      ready.wait(lock, [&] { return !items.empty(); });
      benchmark::DoNotOptimize(items.front());
      items.pop_front();
    }
    for (auto& t : threads) t.join();
  }
  state.SetItemsProcessed(state.iterations() * producers * kPerProducer);
}
BENCHMARK(BM_MutexDequeReference)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
