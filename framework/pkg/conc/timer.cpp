#include "framework/pkg/conc/timer.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "framework/pkg/conc/task.hpp"
#include "framework/pkg/panics/panics.hpp"

namespace fenro::conc {
namespace detail {

struct TimerEntry {
  enum State : int { Pending, Stopped, Fired };
  std::atomic<int> state{Pending};
  std::move_only_function<void()> action;  // touched only by the timer thread
  bool onTask = false;
  Duration period{};  // tickers only
  std::mutex tickMu;  // tickers: held while a tick is delivered, so that Stop waits for it
};

namespace {

// Stopped timers stay in the heap until they come up; the heap is swept once they are the
// majority, so timers that are always stopped early (debouncing, timeouts) do not pile up.
constexpr std::size_t kSweepMinimum = 64;

class TimerQueue {
 public:
  TimerQueue() {
    std::thread([this] { run(); }).detach();
  }

  void schedule(TimePoint when, std::shared_ptr<TimerEntry> entry) {
    std::lock_guard guard(mu_);
    heap_.push_back({when, nextSeq_++, std::move(entry)});
    std::push_heap(heap_.begin(), heap_.end(), Later{});
    cv_.notify_one();
  }

  void noteStopped() {
    std::lock_guard guard(mu_);
    ++stopped_;
    if (stopped_ < kSweepMinimum || stopped_ * 2 < heap_.size()) return;
    std::erase_if(heap_, [](const Item& item) { return item.entry->state != TimerEntry::Pending; });
    std::make_heap(heap_.begin(), heap_.end(), Later{});
    stopped_ = 0;
  }

 private:
  struct Item {
    TimePoint when;
    std::uint64_t seq;  // keeps timers with the same deadline in the order they were started
    std::shared_ptr<TimerEntry> entry;
  };
  struct Later {
    bool operator()(const Item& a, const Item& b) const {
      return a.when != b.when ? a.when > b.when : a.seq > b.seq;
    }
  };

  void run() {
    std::unique_lock lock(mu_);
    for (;;) {
      if (heap_.empty()) {
        cv_.wait(lock);
        continue;
      }
      // A copy: the heap may grow, and move, while this thread waits.
      const TimePoint next = heap_.front().when;
      if (Clock::now() < next) {
        cv_.wait_until(lock, next);
        continue;
      }
      std::pop_heap(heap_.begin(), heap_.end(), Later{});
      Item item = std::move(heap_.back());
      heap_.pop_back();
      if (item.entry->state != TimerEntry::Pending) {
        if (stopped_ > 0) --stopped_;
        continue;
      }
      lock.unlock();
      fire(item);
      item.entry.reset();
      lock.lock();
    }
  }

  void fire(Item& item) {
    TimerEntry& entry = *item.entry;
    if (entry.period > Duration::zero()) {
      {
        std::lock_guard guard(entry.tickMu);
        if (entry.state != TimerEntry::Pending) return;
        panics::Protect([&entry] { entry.action(); });
      }
      // Ticks missed while this thread was late are skipped, not delivered in a burst.
      TimePoint next = item.when + entry.period;
      TimePoint now = Clock::now();
      if (next <= now) next += ((now - next) / entry.period + 1) * entry.period;
      schedule(next, std::move(item.entry));
      return;
    }
    int expected = TimerEntry::Pending;
    if (!entry.state.compare_exchange_strong(expected, TimerEntry::Fired)) return;
    auto action = std::move(entry.action);
    if (entry.onTask) {
      Spawn(std::move(action));
    } else {
      panics::Protect([&action] { action(); });
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Item> heap_;
  std::uint64_t nextSeq_ = 0;
  std::size_t stopped_ = 0;
};

// Never destroyed, like its thread.
TimerQueue& timers() {
  static TimerQueue* shared = new TimerQueue();
  return *shared;
}

}  // namespace

Timer startTimer(TimePoint when, std::move_only_function<void()> action, bool onTask) {
  auto entry = std::make_shared<TimerEntry>();
  entry->action = std::move(action);
  entry->onTask = onTask;
  timers().schedule(when, entry);
  return Timer(std::move(entry));
}

}  // namespace detail

bool Timer::Stop() {
  if (!entry_) return false;
  int expected = detail::TimerEntry::Pending;
  if (!entry_->state.compare_exchange_strong(expected, detail::TimerEntry::Stopped)) return false;
  detail::timers().noteStopped();
  return true;
}

Timer AfterFunc(Duration after, std::move_only_function<void()> f) {
  return detail::startTimer(Clock::now() + after, std::move(f), true);
}

Queue<TimePoint> After(Duration after) {
  Queue<TimePoint> queue(1);
  detail::startTimer(
      Clock::now() + after, [queue] { queue.TrySend(Clock::now()); }, false);
  return queue;
}

Ticker::Ticker(Duration period) : ticks_(1) {
  if (period <= Duration::zero()) panics::Panic("non-positive interval for Ticker");
  entry_ = std::make_shared<detail::TimerEntry>();
  entry_->period = period;
  entry_->action = [ticks = ticks_] { ticks.TrySend(Clock::now()); };
  detail::timers().schedule(Clock::now() + period, entry_);
}

Ticker& Ticker::operator=(Ticker&& other) noexcept {
  if (this != &other) {
    Stop();
    ticks_ = std::move(other.ticks_);
    entry_ = std::move(other.entry_);
  }
  return *this;
}

void Ticker::Stop() {
  if (!entry_) return;
  {
    std::lock_guard guard(entry_->tickMu);
    if (entry_->state != detail::TimerEntry::Pending) return;
    entry_->state = detail::TimerEntry::Stopped;
  }
  detail::timers().noteStopped();
}

}  // namespace fenro::conc
