// Throughput of items passed from one producer thread to one consumer thread through a queue,
// against a plain mutex, deque and condition variable queue of the same capacity (a queue of
// capacity 0, a rendezvous, has no plain counterpart). Prints the ratios at the end.

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "bench/ratio_reporter.hpp"
#include "framework/pkg/conc/queue.hpp"

namespace {

constexpr int kItems = 20000;

// The baseline: a bounded queue written the plain way, with one lock and two conditions.
class PlainQueue {
 public:
  explicit PlainQueue(std::size_t capacity) : capacity_(capacity) {}
  void Send(int item) {
    {
      std::unique_lock lock(mu_);
      notFull_.wait(lock, [this] { return items_.size() < capacity_; });
      items_.push_back(item);
    }
    notEmpty_.notify_one();
  }
  std::optional<int> Receive() {
    std::optional<int> item;
    {
      std::unique_lock lock(mu_);
      notEmpty_.wait(lock, [this] { return !items_.empty() || closed_; });
      if (items_.empty()) return std::nullopt;
      item = items_.front();
      items_.pop_front();
    }
    notFull_.notify_one();
    return item;
  }
  void Close() {
    {
      std::lock_guard guard(mu_);
      closed_ = true;
    }
    notEmpty_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable notFull_;
  std::condition_variable notEmpty_;
  std::deque<int> items_;
  const std::size_t capacity_;
  bool closed_ = false;
};

template <class Q>
void pump(Q& queue) {
  std::thread producer([&] {
    for (int i = 0; i < kItems; ++i) queue.Send(i);
    queue.Close();
  });
  long sum = 0;
  while (auto item = queue.Receive()) sum += *item;
  producer.join();
  benchmark::DoNotOptimize(sum);
}

void BM_Queue(benchmark::State& state) {
  for (auto _ : state) {
    fenro::conc::Queue<int> queue(static_cast<std::size_t>(state.range(0)));
    pump(queue);
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_Queue)->Name("BM_Queue0")->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Queue)->Name("BM_Queue1")->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Queue)->Name("BM_Queue64")->Arg(64)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_PlainMutexDeque(benchmark::State& state) {
  for (auto _ : state) {
    PlainQueue queue(static_cast<std::size_t>(state.range(0)));
    pump(queue);
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_PlainMutexDeque)
    ->Name("BM_PlainMutexDeque1")
    ->Arg(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainMutexDeque)
    ->Name("BM_PlainMutexDeque64")
    ->Arg(64)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return fenro::bench::runWithRatios(
      argc, argv, {{"BM_Queue1", "BM_PlainMutexDeque1"}, {"BM_Queue64", "BM_PlainMutexDeque64"}});
}
