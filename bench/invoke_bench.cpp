// Round trip of InvokeSync from another thread to a running main-thread loop, against the least
// a round trip can cost: one hand-off through a queue to the loop thread and one back.

#include <benchmark/benchmark.h>

#include <functional>
#include <thread>

#include "framework/pkg/application/app_testing.hpp"
#include "framework/pkg/conc/queue.hpp"

namespace {

void BM_InvokeSyncRoundTrip(benchmark::State& state) {
  fenro::application::testing::runningApp running({});
  running.start();
  int counter = 0;
  for (auto _ : state) {
    auto done = fenro::application::InvokeSync(*running.app, [&] { ++counter; });
    if (!done) state.SkipWithError("the main thread is gone");
  }
  benchmark::DoNotOptimize(counter);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InvokeSyncRoundTrip)->UseRealTime();

void BM_BareQueueRoundTrip(benchmark::State& state) {
  fenro::conc::Queue<std::function<void()>> requests(0);
  fenro::conc::Queue<int> replies(0);
  std::thread loop([&] {
    while (auto work = requests.Receive()) {
      (*work)();
      replies.Send(0);
    }
  });
  int counter = 0;
  for (auto _ : state) {
    requests.Send([&] { ++counter; });
    benchmark::DoNotOptimize(replies.Receive());
  }
  requests.Close();
  loop.join();
  benchmark::DoNotOptimize(counter);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareQueueRoundTrip)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
