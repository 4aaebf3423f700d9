// Throughput of items passed from one producer thread to one consumer thread through a queue,
// against a plain mutex, deque and condition variable queue of the same capacity.

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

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
BENCHMARK(BM_Queue)->Arg(0)->Arg(1)->Arg(64)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_PlainMutexDeque(benchmark::State& state) {
  for (auto _ : state) {
    PlainQueue queue(static_cast<std::size_t>(state.range(0)));
    pump(queue);
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_PlainMutexDeque)->Arg(1)->Arg(64)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
