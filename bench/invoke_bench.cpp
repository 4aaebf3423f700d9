// Round trip of InvokeSync from another thread to a running main-thread loop, against a plain
// post-and-wait round trip: a message posted to a loop thread that does the same work and replies,
// with one lock, one wake-up each way and no allocation. Prints the ratio of the two at the end.

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "bench/ratio_reporter.hpp"
#include "framework/pkg/application/testing/app_testing.hpp"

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

// InvokeAsync while the main thread is busy and `range(0)` closures already wait: the cost of
// storing one more.
void BM_InvokeAsyncWithBacklog(benchmark::State& state) {
  fenro::application::testing::runningApp running({});
  running.start();
  fenro::conc::Cell<void> blocked;
  fenro::conc::Cell<void> release;
  fenro::application::InvokeAsync(*running.app, [&] {
    blocked.Set();
    release.Wait();
  });
  blocked.Wait();
  for (std::int64_t i = 0; i < state.range(0); ++i)
    fenro::application::InvokeAsync(*running.app, [] {});
  for (auto _ : state) fenro::application::InvokeAsync(*running.app, [] {});
  release.Set();
  if (!fenro::application::InvokeSync(*running.app, [] {}))
    state.SkipWithError("the main thread is gone");
  state.SetItemsProcessed(state.iterations());
}
// A fixed count: every iteration adds to the backlog.
BENCHMARK(BM_InvokeAsyncWithBacklog)->Arg(1000)->Arg(40000)->Iterations(5000);

// A loop thread that waits for a posted message, does its work and replies.
class postAndWaitLoop {
 public:
  explicit postAndWaitLoop(int& counter) : counter_(counter), loop_([this] { serve(); }) {}
  ~postAndWaitLoop() {
    {
      std::lock_guard guard(mu_);
      closed_ = true;
    }
    posted_.notify_one();
    loop_.join();
  }
  postAndWaitLoop(const postAndWaitLoop&) = delete;
  postAndWaitLoop& operator=(const postAndWaitLoop&) = delete;

  // Each side wakes the other after letting go of the lock, so that the woken one does not wait
  // for it at once.
  void roundTrip() {
    std::unique_lock lock(mu_);
    const std::uint64_t sent = ++posts_;
    lock.unlock();
    posted_.notify_one();
    lock.lock();
    replied_.wait(lock, [&] { return replies_ == sent; });
  }

 private:
  void serve() {
    std::unique_lock lock(mu_);
    for (;;) {
      posted_.wait(lock, [this] { return replies_ != posts_ || closed_; });
      if (replies_ == posts_) return;
      ++counter_;
      ++replies_;
      lock.unlock();
      replied_.notify_one();
      lock.lock();
    }
  }

  int& counter_;
  std::mutex mu_;
  std::condition_variable posted_;
  std::condition_variable replied_;
  std::uint64_t posts_ = 0;
  std::uint64_t replies_ = 0;
  bool closed_ = false;
  std::thread loop_;
};

void BM_PostAndWaitRoundTrip(benchmark::State& state) {
  int counter = 0;
  {
    postAndWaitLoop loop(counter);
    for (auto _ : state) loop.roundTrip();
  }
  benchmark::DoNotOptimize(counter);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PostAndWaitRoundTrip)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return fenro::bench::runWithRatios(argc, argv,
                                     {{"BM_InvokeSyncRoundTrip", "BM_PostAndWaitRoundTrip"}});
}
